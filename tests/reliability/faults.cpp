// make faults: the real display on the cruise boat under helmsim run, taken through one fault
// after another: of the bus (bus off, unplugged, a node claiming its address, a flood at full
// bus load, a burst of malformed fast packets), of the I/O board (silent, babbling, bad
// checksums, each firmware step failing), of its EEPROM file (missing, read-only) and of the
// settings folder (unwritable, full). For each: whether it kept running while the fault lasted
// (every console question answered, every watchdog sample kicked), whether it recovered once
// the fault ended, how long that took, and what was lost. Prints the matrix; exit status 1 when
// a row shows a fault not survived or not recovered from.
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/campaign_support.h"
#include "tests/support/test_support.h"
#include "tests/system/system_support.h"

namespace {

struct Row {
    std::string fault;
    bool running = false;
    std::string recovered;  // yes, no, or how
    double recover_ms = -1;
    std::string lost;
    bool ok = false;
};

std::vector<Row> g_rows;
std::string g_root;

// The display's unit number makes the first bytes of its NAME.
constexpr char kUnit[] = "0x12345678";
constexpr char kNamePrefix[] = "785634";

uint64_t now_ms() {
    return monotonic_us() / 1000u;
}

// The display's address, from its answer to a request for address claims; -1 when it sends
// nothing within a second.
int display_address(const std::string& root) {
    std::string dump;
    std::thread reader([&] { helmsim({"candump", root, "can1", "--seconds", "1"}, &dump); });
    sleep_ms(300);
    helmsim({"cansend", root, "can1", "18EAFF70#00EE00"});
    reader.join();
    for (size_t at = dump.find(") can1 18EEFF"); at != std::string::npos;
         at = dump.find(") can1 18EEFF", at + 1)) {
        const std::string id = dump.substr(at + 7, 8);
        const size_t hash = at + 15;
        if (dump.compare(hash, 1, "#") == 0 && dump.compare(hash + 1, 6, kNamePrefix) == 0)
            return static_cast<int>(std::strtol(id.substr(6, 2).c_str(), nullptr, 16));
    }
    return -1;
}

bool engine_data_valid(const std::string& root) {
    std::string a;
    return console_ask(root, "live 0 0", "live 0 0", &a, 2000) &&
           a.find("valid 1") != std::string::npos;
}

bool bus_healthy(const std::string& root) {
    return engine_data_valid(root) && display_address(root) >= 0;
}

bool board_healthy(const std::string& root) {
    std::string a;
    return console_ask(root, "ioboard", "ioboard state", &a, 2000) &&
           a.find("valid 1 flashing 0 running 1") != std::string::npos;
}

bool store_healthy(const std::string& root) {
    StoreLine s;
    return console_store(root, &s) && !s.failing;
}

// Samples the display for ms: true when every console question was answered and the watchdog
// was kicked between every two samples.
bool keeps_running(const std::string& root, int ms) {
    const uint64_t end = now_ms() + static_cast<uint64_t>(ms);
    WatchdogFileRecord last{};
    bool have = read_watchdog(root, &last);
    bool ok = have;
    while (now_ms() < end) {
        uint64_t longest = 0, turns = 0;
        ok = console_longest_turn(root, &longest, &turns) && ok;
        WatchdogFileRecord w{};
        ok = read_watchdog(root, &w) && w.kicks > last.kicks && ok;
        last = w;
        sleep_ms(200);
    }
    return ok;
}

// Polls healthy until it holds; the milliseconds from start to the beginning of the poll that
// found it healthy, or -1 after timeout_ms. With running, each poll also checks that the
// watchdog was kicked since the one before, and clears *running when it was not.
double wait_healthy(const std::function<bool()>& healthy, uint64_t start, int timeout_ms,
                    bool* running = nullptr) {
    WatchdogFileRecord last{};
    bool have = false;
    while (now_ms() - start < static_cast<uint64_t>(timeout_ms)) {
        const uint64_t poll_start = now_ms();
        if (healthy()) return static_cast<double>(poll_start - start);
        if (running != nullptr) {
            WatchdogFileRecord w{};
            const bool read = read_watchdog(g_root, &w);
            if (!read || (have && w.kicks <= last.kicks)) *running = false;
            last = w;
            have = read;
        }
        sleep_ms(100);
    }
    return -1;
}

std::string lost_since(const std::string& root, std::optional<uint32_t> stored_before,
                       pid_t pid_before, SimRun& run) {
    std::string lost;
    const std::optional<uint32_t> now = newest_stored_generation(root);
    if (stored_before && (!now || *now < *stored_before)) lost += "stored settings ";
    if (run.display_pid() != pid_before) lost += "the process ";
    return lost.empty() ? "nothing" : lost;
}

// One fault on the running display: inject, hold (sampling that it runs), end, wait until
// healthy says it recovered.
void fault_row(const std::string& name, const std::string& root, SimRun& run,
               const std::function<void()>& inject, int hold_ms, const std::function<void()>& end,
               const std::function<bool()>& healthy, int timeout_ms = 20000,
               bool from_inject = false) {
    Row r;
    r.fault = name;
    const std::optional<uint32_t> stored = newest_stored_generation(root);
    const pid_t pid = run.display_pid();
    const uint64_t injected = now_ms();
    inject();
    r.running = keeps_running(root, hold_ms);
    const uint64_t ended = now_ms();
    end();
    r.recover_ms = wait_healthy(healthy, from_inject ? injected : ended, timeout_ms, &r.running);
    r.recovered = r.recover_ms >= 0 ? "yes" : "no";
    r.lost = lost_since(root, stored, pid, run);
    r.ok = r.running && r.recover_ms >= 0 && r.lost == "nothing";
    std::printf("%-44s running %s, recovered %s\n", name.c_str(), r.running ? "yes" : "NO",
                r.recovered.c_str());
    g_rows.push_back(r);
}

// A candump log of count frames, one every interval_us.
std::string write_log(const std::string& path, int count, int interval_us,
                      const std::function<std::string(int)>& frame) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const long us = static_cast<long>(i) * interval_us;
        char stamp[40];
        std::snprintf(stamp, sizeof stamp, "(%ld.%06ld) can1 ", us / 1000000, us % 1000000);
        text += stamp + frame(i) + "\n";
    }
    write_file(path, text);
    return path;
}

void bus_faults(const std::string& root, SimRun& run, const std::string& scratch) {
    const auto healthy = [&] { return bus_healthy(root); };
    const auto nothing = [] {};
    fault_row(
        "bus off (3 s)", root, run,
        [&] {
            helmsim({"canfault", root, "busoff"});
        },
        3000,
        [&] {
            helmsim({"canfault", root, "restore"});
        },
        healthy);
    fault_row(
        "unplugged (3 s)", root, run,
        [&] {
            helmsim({"canfault", root, "unplug"});
        },
        3000,
        [&] {
            helmsim({"canfault", root, "restore"});
        },
        healthy);
    // A NAME of all zeros wins every contest for the address.
    fault_row(
        "a node claims the display's address", root, run,
        [&] {
            const int a = display_address(root);
            char frame[40];
            std::snprintf(frame, sizeof frame, "18EEFF%02X#0000000000000000", a < 0 ? 0x80 : a);
            helmsim({"cansend", root, "can1", frame});
        },
        2000, nothing, healthy);
    // 250 kbit/s carries about 1900 extended frames of 8 bytes a second: one every 500 us.
    const std::string flood = write_log(scratch + "/flood.log", 10000, 500, [](int i) {
        char f[40];
        std::snprintf(f, sizeof f, "18FF%02X33#%016X", i & 0xFF, i);
        return std::string(f);
    });
    std::thread player;
    fault_row(
        "flood at 100 % bus load (5 s)", root, run,
        [&] { player = std::thread([&] {
                  helmsim({"canplay", root, flood, "can1"});
              }); }, 4500,
        [&] { player.join(); }, healthy);
    // Fast packets of 127489 from an unused address: lengths beyond a fast packet, frames out
    // of order, sequences that restart mid-message, empty frames.
    const std::string bad = write_log(scratch + "/malformed.log", 3000, 1000, [](int i) {
        static const char* const kFrames[] = {"09F20121#00FFFFFFFFFFFFFF",
                                              "09F20121#05FFFFFFFFFFFFFF",
                                              "09F20121#20E0",
                                              "09F20121#2110",
                                              "09F20121#",
                                              "09F20121#41FFFFFFFFFFFFFF",
                                              "09F20121#4000",
                                              "09F20121#61",
                                              "09F20121#E2FFFFFFFFFFFFFF"};
        return std::string(kFrames[i % 9]);
    });
    fault_row(
        "burst of malformed fast packets (3 s)", root, run,
        [&] { player = std::thread([&] {
                  helmsim({"canplay", root, bad, "can1"});
              }); }, 2500,
        [&] { player.join(); }, healthy);
}

void board_faults(const std::string& root, SimRun& run) {
    const auto healthy = [&] { return board_healthy(root); };
    const auto clear = [&] { helmsim({"ioboard", root, "clear"}); };
    for (const char* fault : {"silent", "garbage", "bad-checksum"}) {
        const std::string name = std::string("I/O board ") +
                                 (std::strcmp(fault, "garbage") == 0 ? "babbling" : fault) +
                                 " (4 s)";
        fault_row(
            name, root, run,
            [&] {
                helmsim({"ioboard", root, fault});
            },
            4000, clear, healthy);
    }
}

// An update, which the display decides at start: each row starts the display with the board
// reporting an older application (the board comes up before the display) and the step set to
// fail once. Recovered when the display has flashed the application, saying so, and the link
// streams again; the time counts from the start.
void firmware_faults(const std::string& root) {
    for (const char* fault : {"erase-fail", "program-fail", "program-mute", "program-corrupt"}) {
        SimRun run(root, {"--boat", "cruise"});
        for (int i = 0; i < 1000 && !file_exists(root + "/run/ioboard.sock"); ++i)
            sleep_ms(5);
        const bool set = helmsim({"ioboard", root, "app-version", "11"}) == 0 &&
                         helmsim({"ioboard", root, fault, "-1", "1"}) == 0;
        std::string a;
        console_ask(root, "loop", "loop turns", &a, 20000);
        fault_row(
            std::string("firmware update, ") + fault + " once" + (set ? "" : " (NOT SET)"), root,
            run, [] {}, 1000, [] {},
            [&] {
                std::string line;
                return run.output().find("I/O Board: Succeeded flashing new Application v12") !=
                           std::string::npos &&
                       console_ask(root, "ioboard", "ioboard state", &line, 2000) &&
                       line.find("valid 1 flashing 0 running 1") != std::string::npos;
            },
            180000, true);
        const std::string out = run.output();
        g_rows.back().recovered += out.find("I/O Board: Failed") != std::string::npos
                                       ? " (after a failed attempt)"
                                       : " (NO failed attempt seen)";
        helmsim({"ioboard", root, "clear"});
        run.stop();
    }
}

std::string run_root(const std::string& root) {
    return helmsim({"root", root, "--unit", kUnit}) == 0 ? root : "";
}

// A fault of a file the display opens at start: started with it, then started again without.
void start_fault_row(const std::string& name, const std::string& root,
                     const std::function<bool()>& inject, const std::function<void()>& end) {
    Row r;
    r.fault = name;
    if (!inject()) {
        r.recovered = "skipped (cannot mount)";
        g_rows.push_back(r);
        return;
    }
    const std::string eeprom_before = read_file(root + "/dev/i2c-0.saved");
    {
        SimRun run(root, {"--boat", "cruise"});
        std::string a;
        r.running = console_ask(root, "loop", "loop turns", &a, 20000) && keeps_running(root, 3000);
        run.stop();
    }
    end();
    const uint64_t start = now_ms();
    {
        SimRun run(root, {"--boat", "cruise"});
        r.recover_ms = wait_healthy([&] { return board_healthy(root); }, start, 30000);
        run.stop();
    }
    r.recovered = r.recover_ms >= 0 ? "yes, at the next start" : "no";
    r.lost = read_file(root + "/dev/i2c-0") == eeprom_before ? "nothing" : "EEPROM contents";
    r.ok = r.running && r.recover_ms >= 0 && r.lost == "nothing";
    std::printf("%-44s running %s, recovered %s\n", name.c_str(), r.running ? "yes" : "NO",
                r.recovered.c_str());
    g_rows.push_back(r);
}

void eeprom_faults(const std::string& root) {
    const std::string eeprom = root + "/dev/i2c-0";
    write_file(eeprom + ".saved", read_file(eeprom));
    start_fault_row(
        "EEPROM file missing", root, [&] { return unlink(eeprom.c_str()) == 0; },
        [&] { write_file(eeprom, read_file(eeprom + ".saved")); });
    start_fault_row(
        "EEPROM file read-only", root,
        [&] {
            return mount(eeprom.c_str(), eeprom.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                   mount(nullptr, eeprom.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                         nullptr) == 0;
        },
        [&] { umount2(eeprom.c_str(), MNT_DETACH); });
}

void settings_faults(const std::string& root) {
    const std::string config = root + "/app/data/config";
    const auto change = [&] { helmsim({"node", root, "backlight", "50"}); };
    const auto healthy = [&] {
        change();
        return store_healthy(root);
    };
    // Unwritable: the folder bound read-only on itself while the display runs.
    {
        SimRun run(root, {"--boat", "cruise"});
        std::string a;
        console_ask(root, "loop", "loop turns", &a, 20000);
        const bool bound =
            mount(config.c_str(), config.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
            mount(nullptr, config.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        if (bound) {
            fault_row(
                "settings file unwritable (folder read-only)", root, run,
                [&] {
                    helmsim({"node", root, "backlight", "30"});
                },
                3000, [&] { umount2(config.c_str(), MNT_DETACH); }, healthy);
        } else {
            g_rows.push_back(
                {"settings file unwritable", false, "skipped (cannot mount)", -1, "", true});
        }
        run.stop();
    }
    // Full: a small file system with the primary alone and no room for a new generation.
    const std::string saved = read_file(primary_path(root));
    if (!mount_small_config(root, 128)) {
        g_rows.push_back({"disk full", false, "skipped (cannot mount)", -1, "", true});
        return;
    }
    write_file(primary_path(root), saved);
    {
        SimRun run(root, {"--boat", "cruise"});
        std::string a;
        console_ask(root, "loop", "loop turns", &a, 20000);
        fault_row(
            "disk full", root, run,
            [&] {
                fill_up(config);
                helmsim({"node", root, "backlight", "30"});
            },
            3000, [&] { unlink((config + "/filler").c_str()); }, healthy);
        run.stop();
    }
    unmount_config(root);
}

void print_matrix() {
    std::printf("\n| fault | still running | recovered | time to recover | lost |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const Row& r : g_rows) {
        char t[32] = "-";
        if (r.recover_ms >= 0) std::snprintf(t, sizeof t, "%.1f s", r.recover_ms / 1000.0);
        std::printf("| %s | %s | %s | %s | %s |\n", r.fault.c_str(),
                    r.recovered.rfind("skipped", 0) == 0 ? "-"
                    : r.running                          ? "yes"
                                                         : "NO",
                    r.recovered.c_str(), t, r.lost.c_str());
    }
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TempDir dir;
    const std::string root = run_root(dir.at("root"));
    g_root = root;
    if (root.empty()) {
        std::printf("helmsim root failed\n");
        return 1;
    }
    {
        SimRun run(root, {"--boat", "cruise"});
        if (wait_healthy([&] { return bus_healthy(root) && board_healthy(root); }, now_ms(),
                         30000) < 0) {
            std::printf("the display never became healthy on the cruise boat\n%s\n",
                        run.output().c_str());
            return 1;
        }
        bus_faults(root, run, dir.path());
        board_faults(root, run);
        run.stop();
    }
    firmware_faults(root);
    eeprom_faults(root);
    settings_faults(root);
    print_matrix();
    int bad = 0;
    for (const Row& r : g_rows)
        bad += r.ok ? 0 : 1;
    std::printf("\nfaults %zu, not survived or not recovered %d\n", g_rows.size(), bad);
    return bad == 0 ? 0 : 1;
}
