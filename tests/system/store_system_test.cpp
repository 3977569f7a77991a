// The real display against a hostile config folder, a slow light and a peer that floods it with
// brightness changes: start-up neither waits on nor writes through what stands in the settings
// files' names, the main loop turns while a light's write waits, and SIGTERM during a flood ends
// the display with the watchdog fed up to its magic close.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "storage/crc16.h"
#include "storage/settings_store.h"
#include "tests/display/display_fixture.h"
#include "tests/support/test_support.h"
#include "tests/system/system_support.h"

namespace {

// Generous limits for events: a loaded machine, or one under a sanitizer, is slow.
constexpr int kStartMs = 30000;
constexpr int kEventMs = 20000;

const std::string kBanner = "Jan 31 2020 15:32:40 - QTX\n";

void make_root(const TempDir& dir) {
    std::string out;
    ASSERT_EQ(run_program({helmsim(), "root", dir.path()}, &out), 0) << out;
}

// The console's answer, "" when none came.
std::string console(const std::string& root, const std::string& line) {
    std::string out;
    if (run_program_bounded({helmsim(), "console", root, line}, &out, kEventMs) != 0) return "";
    return out;
}

// The number after word in text; false when there is none.
bool number_after(const std::string& text, const std::string& word, unsigned long long* value) {
    const size_t at = text.find(" " + word + " ");
    if (at == std::string::npos) return false;
    *value = std::strtoull(text.c_str() + at + word.size() + 2, nullptr, 10);
    return true;
}

// "loop" answered: its turns, and the histogram's counts added up.
bool loop_turns(const std::string& root, unsigned long long* turns, unsigned long long* counted,
                std::string* answer) {
    *answer = console(root, "loop");
    if (!number_after(*answer, "turns", turns)) return false;
    const size_t at = answer->find("loop histogram ms");
    if (at == std::string::npos) return false;
    *counted = 0;
    for (size_t colon = answer->find(':', at); colon != std::string::npos;
         colon = answer->find(':', colon + 1))
        *counted += std::strtoull(answer->c_str() + colon + 1, nullptr, 10);
    return true;
}

// The record's sequence the console says is in memory now.
bool sequence_now(const std::string& root, unsigned long long* sequence) {
    return number_after(console(root, "store"), "now", sequence);
}

// The sequence of the record in a settings file of one image whose CRC holds; -1 otherwise.
long long stored_sequence(const std::string& path) {
    const std::string image = read_file(path);
    if (image.size() != SETTINGS_STORE_SIZE) return -1;
    const auto* r = reinterpret_cast<const uint8_t*>(image.data());
    uint32_t crc = 0, sequence = 0;
    std::memcpy(&crc, r, 4);
    std::memcpy(&sequence, r + 4, 4);
    return crc == crc16_xmodem(r + 4, 172) ? static_cast<long long>(sequence) : -1;
}

bool is_regular(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A candump log of the second display sharing brightness: count frames alternating between two
// levels, 7 ms apart (canplay --fast sends them as fast as the bus takes them).
std::string brightness_flood(const TempDir& dir, int count) {
    std::string log;
    char line[96];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "(%d.%06d) can1 1CFF0B60#B683%sFFFFFFFFFF\n", i * 7 / 1000,
                      i * 7 % 1000 * 1000, i % 2 == 0 ? "0A" : "5A");
        log += line;
    }
    const std::string path = dir.at("flood.log");
    write_file(path, log);
    return path;
}

uint32_t now_ms() {
    return static_cast<uint32_t>(monotonic_us() / 1000u);
}

// A FIFO in the primary's name (the open waited on it for ever, with the watchdog armed) and a
// link in the backup's name to a whole image outside the config folder: the display starts on
// its defaults, stores them in a regular primary and never touches the file behind the link.
TEST(StoreSystem, HostileSettingsFilesAtStartAreNeitherWaitedOnNorFollowed) {
    TempDir dir;
    make_root(dir);
    const std::string primary = dir.at("app/data/config/helmdisplay-eeprom.dat");
    const std::string outside = dir.at("outside.dat");
    const std::string outside_image(SETTINGS_STORE_SIZE, '\x5A');
    write_file(outside, outside_image);
    std::remove(primary.c_str());
    ASSERT_EQ(mkfifo(primary.c_str(), 0666), 0);
    ASSERT_EQ(symlink(outside.c_str(), (primary + ".old").c_str()), 0);

    SimRun run(dir.path());
    ASSERT_TRUE(run.wait_for_output(kBanner, kStartMs)) << run.output();
    EXPECT_EQ(console(dir.path(), "store").rfind("store loaded none record defaults", 0), 0u);
    EXPECT_TRUE(eventually([&] { return stored_sequence(primary) > 0; }, kEventMs));
    EXPECT_TRUE(is_regular(primary));
    // A second generation makes the first the backup, in place of the link.
    helmsim_out({"node", dir.path(), "backlight", "40"});
    EXPECT_TRUE(eventually([&] { return stored_sequence(primary + ".old") > 0; }, kEventMs));
    EXPECT_EQ(run.stop(), 0);
    EXPECT_TRUE(is_regular(primary + ".old"));
    EXPECT_EQ(read_file(outside), outside_image);
}

// A light's attribute as a FIFO whose reader takes one write at a time with a pause between:
// every write waits for its turn, as on a slow sysfs.
class SlowAttribute {
  public:
    SlowAttribute(const std::string& path, int pause_ms) : path_(path) {
        unlink(path.c_str());
        if (mkfifo(path.c_str(), 0200) != 0) ADD_FAILURE() << "mkfifo " << path;
        reader_ = std::thread([this, pause_ms] {
            while (!stop_) {
                const int fd = open(path_.c_str(), O_RDONLY);  // until a writer comes
                if (fd < 0) return;
                char buf[64];
                for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
                    ++bytes_;
                close(fd);
                ++writes_;
                if (!stop_) sleep_ms(pause_ms);
            }
        });
    }
    // The attribute becomes a plain file again. A writer may be on its way into the FIFO: it is
    // let through to a reader kept open until the object goes.
    void finish() {
        if (!reader_.joinable()) return;
        stop_ = true;
        // A reader waiting in its open is woken by a writer that comes and goes.
        const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        reader_.join();
        keeper_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        const std::string plain = path_ + ".plain";
        write_file(plain, "");
        rename(plain.c_str(), path_.c_str());
    }
    ~SlowAttribute() {
        finish();
        if (keeper_ >= 0) close(keeper_);
    }
    int writes() const { return writes_; }

  private:
    std::string path_;
    int keeper_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> writes_{0};
    std::atomic<long> bytes_{0};
    std::thread reader_;
};

// The panel light's write waits (its attribute a FIFO nobody reads) while a peer changes the
// brightness: the record has the new step, the main loop goes on turning and the console
// answers, so no lock the loop takes is held across the write. Then a flood with every write of
// the light slowed, and the loop's figures after it.
TEST(StoreSystem, ALightThatWritesSlowlyNeverHoldsTheMainLoop) {
    TempDir dir;
    make_root(dir);
    SimRun run(dir.path());
    ASSERT_TRUE(run.wait_for_output(kBanner, kStartMs)) << run.output();
    const pid_t pid = run.display_pid();
    ASSERT_GT(pid, 0);
    const std::string duty = dir.at("sys/class/pwm/pwmchip0/pwm4/duty_cycle");

    unsigned long long sequence = 0, decided = 0, turns = 0, counted = 0, later = 0;
    std::string answer;
    ASSERT_TRUE(sequence_now(dir.path(), &sequence));
    {
        WriteRecorder light(duty, true);
        // 42 %: panel step 3, level 32.
        helmsim_out({"cansend", dir.path(), "1CFF0B60#B6832AFFFFFFFFFF"});
        const bool waiting = eventually([&] { return fifo_open_waiting(pid); }, kEventMs);
        if (!waiting && !thread_waits_are_named(pid)) {
            light.let_through();
            GTEST_SKIP() << "the kernel does not name where threads wait";
        }
        ASSERT_TRUE(waiting) << "the light's write never came";
        const bool answered =
            sequence_now(dir.path(), &decided) &&
            loop_turns(dir.path(), &turns, &counted, &answer) &&
            eventually(
                [&] {
                    std::string a;
                    return loop_turns(dir.path(), &later, &counted, &a) && later > turns;
                },
                kEventMs);
        const bool still_waiting = fifo_open_waiting(pid);
        light.let_through();
        ASSERT_TRUE(answered) << "the main loop stopped while the light was written";
        EXPECT_TRUE(still_waiting);
        EXPECT_GT(decided, sequence);
        EXPECT_EQ(light.take(), "85340");
    }

    const std::string flood = brightness_flood(dir, 300);
    SlowAttribute light(duty, 5);
    std::string out;
    run_program_bounded({helmsim(), "canplay", dir.path(), flood, "--fast"}, &out, 120000);
    std::printf("%s", out.c_str());
    light.finish();
    const int writes = light.writes();
    ASSERT_TRUE(loop_turns(dir.path(), &turns, &counted, &answer)) << answer;
    EXPECT_EQ(counted, turns) << answer;
    EXPECT_GT(writes, 0);
    EXPECT_EQ(run.stop(), 0);
    std::printf("[ figures  ] a 65291 flood of 300 frames, %d light writes slowed by 5 ms:\n%s",
                writes, answer.c_str());
}

// SIGTERM while a peer keeps changing settings: the display ends while the flood goes on, the
// watchdog kicked after the signal and up to its magic close, never left as long as its
// timeout; the file holds the newest record of the moment.
TEST(StoreSystem, SigtermDuringASettingsFloodEndsWithTheWatchdogFed) {
    TempDir dir;
    make_root(dir);
    const std::string flood = brightness_flood(dir, 100000);
    SimRun run(dir.path());
    ASSERT_TRUE(run.wait_for_output(kBanner, kStartMs)) << run.output();
    const pid_t pid = run.display_pid();
    ASSERT_GT(pid, 0);
    const pid_t player = fork();
    ASSERT_GE(player, 0);
    if (player == 0) {
        const std::string h = helmsim();
        execl(h.c_str(), h.c_str(), "canplay", dir.path().c_str(), flood.c_str(), "--fast",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Under way: the record changes as the test watches.
    unsigned long long first = 0, sequence = 0;
    EXPECT_TRUE(sequence_now(dir.path(), &first));
    EXPECT_TRUE(eventually(
        [&] { return sequence_now(dir.path(), &sequence) && sequence > first + 100; }, kEventMs));

    WatchdogFileRecord w{};
    ASSERT_TRUE(read_watchdog(dir.path(), &w));
    const uint32_t timeout_ms = w.timeout_s * 1000u;
    const uint32_t signalled = now_ms();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    uint32_t oldest = 0;
    bool closed = false;
    for (const uint64_t end = monotonic_us() + kEventMs * 1000ull; monotonic_us() < end;) {
        if (!read_watchdog(dir.path(), &w)) continue;
        if (w.opened == 0) {
            closed = true;
            break;
        }
        const int32_t age = static_cast<int32_t>(now_ms() - w.last_kick_ms);
        oldest = std::max(oldest, static_cast<uint32_t>(std::max(age, 0)));
        sleep_ms(5);
    }
    const int code = run.stop();
    kill(player, SIGTERM);
    waitpid(player, nullptr, 0);

    ASSERT_TRUE(closed) << "no magic close";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(w.magic_closes, 1u);
    EXPECT_EQ(w.plain_closes, 0u);
    // Kicked after the signal: the teardown fed it.
    EXPECT_GE(static_cast<int32_t>(w.last_kick_ms - signalled), 0)
        << "the last kick came before SIGTERM";
    EXPECT_LT(oldest, timeout_ms);
    const long long stored = stored_sequence(dir.at("app/data/config/helmdisplay-eeprom.dat"));
    EXPECT_GE(stored, static_cast<long long>(sequence));
}

}  // namespace
