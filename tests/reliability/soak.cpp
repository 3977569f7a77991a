// make soak: the real display on the cruise boat under helmsim run for SOAK_SECONDS (default an
// hour), with faults injected on a schedule: the bus off, the I/O board babbling and silent,
// malformed fast packets, settings changed from the network and the keys. Once a second it
// samples the resident memory, the open file descriptors and the age of the watchdog's last
// kick; at the end it asks the console for the longest main-loop turn. Fails (exit status 1)
// when the memory grew more than 1 MB after the first minute, a turn took over 100 ms, the
// watchdog went unkicked for its timeout, or descriptors were left open.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/campaign_support.h"
#include "tests/support/test_support.h"
#include "tests/system/system_support.h"

namespace {

constexpr long kMemorySlackKib = 1024;
constexpr uint64_t kLongestTurnUs = 100000;
constexpr uint64_t kSettleSeconds = 60;

// One entry of the schedule: what happens at a second of each 40-second round.
struct Event {
    int at_s;
    const char* what;
    std::vector<std::string> args;  // a helmsim command; ROOT stands for the root
};

const std::vector<Event> kRound = {
    {2, "bus off", {"canfault", "ROOT", "busoff"}},
    {5, "bus restored", {"canfault", "ROOT", "restore"}},
    {8, "board babbling", {"ioboard", "ROOT", "garbage"}},
    {11, "board cleared", {"ioboard", "ROOT", "clear"}},
    {14, "brightness from the network", {"node", "ROOT", "backlight", "40"}},
    {16, "overlay key", {"key", "ROOT", "5", "tap"}},
    {17, "dimmer key", {"key", "ROOT", "2", "tap"}},
    {18, "close key", {"key", "ROOT", "4", "tap"}},
    {20, "malformed fast packets", {"canplay", "ROOT", "MALFORMED", "can1"}},
    {24, "board silent", {"ioboard", "ROOT", "silent"}},
    {28, "board cleared", {"ioboard", "ROOT", "clear"}},
    {31, "unplugged", {"canfault", "ROOT", "unplug"}},
    {33, "plugged in", {"canfault", "ROOT", "restore"}},
    {36, "brightness from the network", {"node", "ROOT", "backlight", "90"}},
};
constexpr int kRoundSeconds = 40;

std::string malformed_log(const std::string& path) {
    static const char* const kFrames[] = {"09F20121#00FFFFFFFFFFFFFF", "09F20121#2110", "09F20121#",
                                          "09F20121#41FFFFFFFFFFFFFF", "09F20121#E2FFFFFFFFFFFFFF"};
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "(0.%06d) can1 %s\n", i * 900, kFrames[i % 5]);
        text += line;
    }
    write_file(path, text);
    return path;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* env = std::getenv("SOAK_SECONDS");
    const uint64_t seconds = env ? std::strtoull(env, nullptr, 10) : 3600;
    TempDir dir;
    const std::string root = dir.at("root");
    if (helmsim({"root", root}) != 0) {
        std::printf("helmsim root failed\n");
        return 1;
    }
    const std::string malformed = malformed_log(dir.at("malformed.log"));
    SimRun run(root, {"--boat", "cruise"});
    const pid_t pid = run.display_pid(20000);
    std::string answer;
    if (pid <= 0 || !console_ask(root, "loop", "loop turns", &answer, 20000)) {
        std::printf("the display did not start\n%s\n", run.output().c_str());
        return 1;
    }
    std::printf("soak of %llu s on the cruise boat, a %d-second round of %zu faults and changes\n",
                static_cast<unsigned long long>(seconds), kRoundSeconds, kRound.size());

    const uint64_t start = monotonic_us();
    long rss_first = 0, rss_settled = 0, rss_max_after = 0, rss_end = 0;
    int fds_settled = -1, fds_max = 0, fds_end = 0;
    uint64_t worst_kick_age_ms = 0;
    uint32_t timeout_s = 0;
    int events = 0, failed_events = 0;
    std::vector<std::thread> players;
    for (uint64_t second = 0; second < seconds; ++second) {
        // Wait for this second, so that the schedule keeps its pace whatever the commands cost.
        while (monotonic_us() - start < second * 1000000u)
            sleep_ms(10);
        if (kill(pid, 0) != 0) break;
        const int at = static_cast<int>(second % kRoundSeconds);
        for (const Event& e : kRound) {
            if (e.at_s != at) continue;
            std::vector<std::string> args = e.args;
            for (std::string& a : args) {
                if (a == "ROOT") a = root;
                if (a == "MALFORMED") a = malformed;
            }
            ++events;
            if (args[0] == "canplay") {
                players.emplace_back([args] { helmsim(args); });
            } else {
                std::string out;
                const int code = helmsim(args, &out);
                if (code != 0 && ++failed_events <= 5) {
                    std::printf("%llu s: %s refused (exit %d): %s\n",
                                static_cast<unsigned long long>(second), e.what, code, out.c_str());
                }
            }
        }
        const long rss = resident_kib(pid);
        const int fds = open_fds(pid);
        if (second == 0) rss_first = rss;
        if (second == kSettleSeconds || (second == 0 && seconds <= kSettleSeconds)) {
            rss_settled = rss;
            fds_settled = fds;
        }
        if (second >= kSettleSeconds) rss_max_after = std::max(rss_max_after, rss);
        fds_max = std::max(fds_max, fds);
        WatchdogFileRecord w{};
        if (read_watchdog(root, &w)) {
            const uint64_t now_ms = monotonic_us() / 1000u;
            // The record's clock is the display's monotonic clock in milliseconds, as ours.
            const uint64_t age = (static_cast<uint32_t>(now_ms) - w.last_kick_ms) & 0xFFFFFFFFu;
            worst_kick_age_ms = std::max(worst_kick_age_ms, age);
            timeout_s = w.timeout_s;
        }
        if (second > 0 && second % 300 == 0) {
            std::printf("%llu s: resident %ld KiB, %d descriptors\n",
                        static_cast<unsigned long long>(second), rss, fds);
        }
    }
    for (std::thread& t : players)
        t.join();
    // The last faults cleared and a quiet moment, then the end figures.
    helmsim({"canfault", root, "restore"});
    helmsim({"ioboard", root, "clear"});
    sleep_ms(5000);
    rss_end = resident_kib(pid);
    fds_end = open_fds(pid);
    uint64_t longest_us = 0, turns = 0;
    const bool answered = console_longest_turn(root, &longest_us, &turns);
    const bool alive = kill(pid, 0) == 0 && run.display_pid() == pid;
    const int code = run.stop();

    const long growth = std::max(rss_max_after, rss_end) - rss_settled;
    const bool memory_ok = rss_settled > 0 && growth <= kMemorySlackKib;
    const bool turns_ok = answered && longest_us <= kLongestTurnUs;
    const bool watchdog_ok = timeout_s > 0 && worst_kick_age_ms < timeout_s * 1000u;
    const bool fds_ok = fds_settled > 0 && fds_end <= fds_settled;
    std::printf("\nsoak: %.0f s, %d scheduled events (%d refused), display %s, exit code %d\n",
                static_cast<double>(monotonic_us() - start) / 1e6, events, failed_events,
                alive ? "ran throughout" : "ENDED", code);
    std::printf(
        "  resident memory: %ld KiB at start, %ld KiB after %llu s, at most %ld KiB "
        "after, %ld KiB at the end: growth %ld KiB (limit %ld) %s\n",
        rss_first, rss_settled, static_cast<unsigned long long>(kSettleSeconds), rss_max_after,
        rss_end, growth, kMemorySlackKib, memory_ok ? "ok" : "FAIL");
    std::printf("  main loop: %llu turns, longest %.3f ms (limit %.0f) %s\n",
                static_cast<unsigned long long>(turns), static_cast<double>(longest_us) / 1000.0,
                static_cast<double>(kLongestTurnUs) / 1000.0, turns_ok ? "ok" : "FAIL");
    std::printf("  watchdog: oldest kick seen %llu ms old (timeout %u s) %s\n",
                static_cast<unsigned long long>(worst_kick_age_ms), timeout_s,
                watchdog_ok ? "ok" : "FAIL");
    std::printf("  file descriptors: %d after the first minute, at most %d, %d at the end %s\n",
                fds_settled, fds_max, fds_end, fds_ok ? "ok" : "FAIL");
    const bool ok = alive && code == 0 && memory_ok && turns_ok && watchdog_ok && fds_ok;
    std::printf("soak %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
