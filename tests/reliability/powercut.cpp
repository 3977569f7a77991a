// make powercut: power losses of the real display under helmsim run on the cruise boat. The
// display is killed with SIGKILL at moments spread over its settings writes while settings
// change through the network (the second display's brightness, 65291) and the keys (the
// brightness overlay), and the next start must load the newest complete generation on disk,
// never the defaults while a complete file exists. Then the config folder fills up and turns
// read-only under the running display: it must keep running, say so, and lose nothing stored.
// POWERCUT_KILLS sets the number of kills (default 1000). Exit status 1 on any failure.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/reliability/campaign_support.h"
#include "tests/support/test_support.h"
#include "tests/system/system_support.h"

namespace {

int g_failures = 0;

void fail(int kill_index, const std::string& what) {
    ++g_failures;
    std::printf("FAIL after kill %d: %s\n", kill_index, what.c_str());
}

uint32_t g_seed = 20261218;
uint32_t next_random(uint32_t range) {
    g_seed = g_seed * 1103515245u + 12345u;
    return (g_seed >> 8) % range;
}

// Where the kill landed, from what it left on disk.
enum Landing { kBetweenWrites, kNoPrimary, kPrimaryShort, kLandings };
const char* const kLandingNames[kLandings] = {"primary whole (between writes or in its sync)",
                                              "primary renamed, new one not yet made",
                                              "primary cut short mid-write"};

Landing landing(const std::string& root) {
    struct stat st {};
    if (stat(primary_path(root).c_str(), &st) != 0) return kNoPrimary;
    return st.st_size == 32768 ? kBetweenWrites : kPrimaryShort;
}

// One change of a stored setting: the second display's brightness, the overlay's keys, or the
// key beep toggled in the settings menu (held key 5, Configuration, down to Key Beep, select).
const char* change_setting(const std::string& root, int how) {
    switch (how) {
        case 0:
        case 1:
            helmsim({"node", root, "backlight", std::to_string(10 + next_random(91))});
            return "network";
        case 2:
            // The overlay opens on key 5 and stays open; keys 2 and 3 dim and brighten.
            helmsim({"key", root, "5", "tap"});
            helmsim({"key", root, next_random(2) ? "2" : "3", "tap"});
            return "brightness keys";
        case 3:
            helmsim({"key", root, "5", "hold", "1200"});
            helmsim({"key", root, "3", "tap"});
            helmsim({"key", root, "4", "tap"});
            helmsim({"key", root, "3", "tap"});
            return "key beep";
        default:
            return "none";
    }
}

struct Totals {
    int kills = 0;
    int from_primary = 0, from_backup = 0, from_defaults = 0, taken_backup = 0;
    int checked = 0;
    int landings[kLandings] = {};
    int network = 0, keys = 0, beep = 0, idle = 0;
    uint32_t first_sequence = 0, last_sequence = 0;
};

// Starts the display, checks what it loaded against the files, changes a setting and kills it.
void one_kill(const std::string& root, int index, Totals* t) {
    const std::optional<uint32_t> on_disk = newest_stored_generation(root);
    SimRun run(root, {"--boat", "cruise"});
    const pid_t pid = run.display_pid(20000);
    if (pid <= 0) {
        fail(index, "the display did not start");
        return;
    }
    // Every fourth kill lands anywhere from the start on, the load and the first writes
    // included; the others follow a change of a setting.
    if (index % 4 == 3) {
        usleep(next_random(900000));
    } else {
        StoreLine s;
        if (!console_store(root, &s, 20000)) {
            fail(index, "no console answer after start");
        } else {
            ++t->checked;
            (s.loaded == "primary"  ? t->from_primary
             : s.loaded == "backup" ? t->from_backup
                                    : t->from_defaults)++;
            if (s.record == "backup") ++t->taken_backup;
            if (on_disk) {
                if (s.record == "defaults") {
                    fail(index, "defaults loaded while generation " + std::to_string(*on_disk) +
                                    " was on disk");
                } else if (s.loaded_sequence != *on_disk) {
                    fail(index, "loaded generation " + std::to_string(s.loaded_sequence) +
                                    ", newest complete on disk " + std::to_string(*on_disk));
                }
            } else if (index > 0) {
                fail(index, "no complete generation on disk");
            }
            if (t->first_sequence == 0) t->first_sequence = s.loaded_sequence;
        }
        const std::string how = change_setting(root, static_cast<int>(next_random(5)));
        (how == "network"           ? t->network
         : how == "brightness keys" ? t->keys
         : how == "key beep"        ? t->beep
                                    : t->idle)++;
        // 0 to 20 ms after the change: before, in and after its rename, write and syncs.
        usleep(next_random(20000));
    }
    if (kill_display(run)) ++t->kills;
    run.stop();
    ++t->landings[landing(root)];
    if (const std::optional<uint32_t> g = newest_stored_generation(root)) t->last_sequence = *g;
}

// Waits until the display's store reports what want accepts; false after timeout_ms.
template <typename Want>
bool wait_store(const std::string& root, Want want, StoreLine* s, int timeout_ms = 20000) {
    const uint64_t deadline = monotonic_us() + static_cast<uint64_t>(timeout_ms) * 1000u;
    while (monotonic_us() < deadline) {
        if (console_store(root, s) && want(*s)) return true;
        sleep_ms(50);
    }
    return false;
}

bool watchdog_kicks_on(const std::string& root) {
    WatchdogFileRecord a{}, b{};
    if (!read_watchdog(root, &a)) return false;
    sleep_ms(300);
    return read_watchdog(root, &b) && b.kicks > a.kicks;
}

// The config folder as a small file system that fills up, then turns read-only, under the
// running display; finally a power loss while it is full.
void full_and_read_only(const std::string& root) {
    // A root of its own, so that the kills above leave nothing behind in it.
    if (helmsim({"root", root}) != 0) {
        fail(1000000, "helmsim root failed");
        return;
    }
    if (!mount_small_config(root, 256)) {
        std::printf("full and read-only: SKIPPED, cannot mount a tmpfs (needs root)\n");
        return;
    }
    const std::string config = root + "/app/data/config";
    const int base = 1000000;
    {
        // Filled up while both files exist: each generation reuses the room of the backup it
        // replaces, so the writes go on.
        SimRun run(root, {"--boat", "cruise"});
        StoreLine s;
        if (!wait_store(
                root, [](const StoreLine& x) { return x.written >= 2; }, &s)) {
            fail(base, "the display stored nothing on the small file system");
        }
        const std::optional<uint32_t> before = newest_stored_generation(root);
        const uint32_t written_before = s.written;
        const long filled = fill_up(config);
        for (int i = 0; i < 5; ++i) {
            helmsim({"node", root, "backlight", std::to_string(20 + 10 * i)});
            sleep_ms(100);
        }
        console_store(root, &s);
        const std::optional<uint32_t> during = newest_stored_generation(root);
        std::printf(
            "filled up with both files there (filler %ld bytes): %u generations written "
            "after, %u failed; newest on disk %u before, %u after\n",
            filled, s.written - written_before, s.failed, before.value_or(0), during.value_or(0));
        if (!during || (before && *during < *before)) fail(base, "a stored generation was lost");
        run.stop();
    }
    {
        // Full with only the primary there: the next generation has no room at all.
        unlink((primary_path(root) + ".old").c_str());
        const long filled = fill_up(config + "/more");
        const std::optional<uint32_t> before = newest_stored_generation(root);
        SimRun run(root, {"--boat", "cruise"});
        StoreLine s;
        for (int i = 0; i < 5; ++i) {
            helmsim({"node", root, "backlight", std::to_string(20 + 10 * i)});
            sleep_ms(100);
        }
        const bool full_seen = wait_store(
            root, [](const StoreLine& x) { return x.failing; }, &s);
        const int full_error = s.error;
        const bool said = run.wait_for_output("Settings: cannot store them", 5000);
        const bool running = watchdog_kicks_on(root) && console_store(root, &s);
        const std::optional<uint32_t> during = newest_stored_generation(root);
        std::printf(
            "disk full (filler %ld bytes more): writes failing %s (error %d: %s); said on "
            "output %s; still running %s; newest on disk %u before, %u while full\n",
            filled, full_seen ? "yes" : "NO", full_error, std::strerror(full_error),
            said ? "yes" : "NO", running ? "yes" : "NO", before.value_or(0), during.value_or(0));
        if (!full_seen || !said || !running) fail(base, "the full disk was not handled");
        if (!during || (before && *during < *before)) fail(base, "a stored generation was lost");

        // A power loss while full: the next start must find the newest complete generation.
        if (!kill_display(run)) fail(base, "no display to kill");
        run.stop();
    }
    {
        const std::optional<uint32_t> on_disk = newest_stored_generation(root);
        SimRun run(root, {"--boat", "cruise"});
        StoreLine s;
        const bool answered = wait_store(
            root, [](const StoreLine&) { return true; }, &s);
        std::printf("power loss while full: loaded %s generation %u, newest on disk %u\n",
                    s.record.c_str(), s.loaded_sequence, on_disk.value_or(0));
        if (!answered || !on_disk || s.record == "defaults" || s.loaded_sequence != *on_disk)
            fail(base + 1, "the start after a power loss while full loaded the wrong generation");

        // Still full after the restart: a change fails first.
        helmsim({"node", root, "backlight", "60"});
        const bool still_full = wait_store(
            root, [](const StoreLine& x) { return x.failing; }, &s);
        unlink((config + "/filler").c_str());
        unlink((config + "/more/filler").c_str());
        helmsim({"node", root, "backlight", "70"});
        const bool again = wait_store(
            root, [](const StoreLine& x) { return !x.failing; }, &s);
        const bool said = run.wait_for_output("Settings: stored again", 5000);
        std::printf(
            "after the restart still full: writes failing %s; space freed: writes work "
            "again %s, said %s\n",
            still_full ? "yes" : "NO", again ? "yes" : "NO", said ? "yes" : "NO");
        if (!still_full || !again || !said)
            fail(base + 1, "writes did not work again once there was room");

        // Read-only mid-run.
        const std::optional<uint32_t> before = newest_stored_generation(root);
        const std::string primary_before = read_file(primary_path(root));
        if (!remount_config(root, true)) {
            fail(base + 2, "cannot remount the config folder read-only");
        }
        for (int i = 0; i < 5; ++i) {
            helmsim({"node", root, "backlight", std::to_string(30 + 10 * i)});
            sleep_ms(100);
        }
        const bool ro_seen = wait_store(
            root, [](const StoreLine& x) { return x.failing; }, &s);
        const int ro_error = s.error;
        const bool running = watchdog_kicks_on(root) && console_store(root, &s);
        remount_config(root, false);
        const bool primary_kept = read_file(primary_path(root)) == primary_before;
        helmsim({"node", root, "backlight", "90"});
        const bool back = wait_store(
            root, [](const StoreLine& x) { return !x.failing; }, &s);
        const std::optional<uint32_t> after = newest_stored_generation(root);
        const std::optional<uint32_t> backup = stored_generation(primary_path(root) + ".old");
        std::printf(
            "read-only: writes failing %s (error %d: %s); still running %s; primary "
            "untouched while read-only %s; writable again: stored %s, newest %u (was %u), "
            "backup %u\n",
            ro_seen ? "yes" : "NO", ro_error, std::strerror(ro_error), running ? "yes" : "NO",
            primary_kept ? "yes" : "NO", back ? "yes" : "NO", after.value_or(0), before.value_or(0),
            backup.value_or(0));
        if (!ro_seen || !running || !primary_kept || !back) fail(base + 2, "read-only not handled");
        if (!after || !before || *after <= *before || !backup || *backup < *before)
            fail(base + 2, "a stored generation was lost");
        run.stop();
    }
    unmount_config(root);
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* env = std::getenv("POWERCUT_KILLS");
    const int kills = env ? std::atoi(env) : 1000;
    TempDir dir;
    const std::string root = dir.at("root");
    if (helmsim({"root", root}) != 0) {
        std::printf("helmsim root failed\n");
        return 1;
    }
    Totals t;
    const uint64_t start = monotonic_us();
    for (int i = 0; i < kills; ++i) {
        one_kill(root, i, &t);
        if ((i + 1) % 100 == 0) {
            std::printf("%d kills, %d failures, %.0f s\n", i + 1, g_failures,
                        static_cast<double>(monotonic_us() - start) / 1e6);
        }
    }
    // The last kill is checked by one more start.
    {
        const std::optional<uint32_t> on_disk = newest_stored_generation(root);
        SimRun run(root, {"--boat", "cruise"});
        StoreLine s;
        if (!console_store(root, &s, 20000) || !on_disk || s.loaded_sequence != *on_disk ||
            s.record == "defaults") {
            fail(kills, "the start after the last kill loaded the wrong generation");
        }
        ++t.checked;
        run.stop();
    }
    std::printf(
        "\npower loss: %d SIGKILLs of helmdisplay under helmsim run (cruise boat) in %.0f s\n",
        t.kills, static_cast<double>(monotonic_us() - start) / 1e6);
    std::printf(
        "  changes before a kill: %d by the network (65291), %d by the brightness keys, %d key "
        "beep toggles in the settings menu, %d none (the trip computer's own writes)\n",
        t.network, t.keys, t.beep, t.idle);
    for (int l = 0; l < kLandings; ++l)
        std::printf("  kills that left the %s: %d\n", kLandingNames[l], t.landings[l]);
    std::printf(
        "  starts checked %d: loaded the primary %d, the backup %d, no file %d; record "
        "taken from the backup %d\n",
        t.checked, t.from_primary, t.from_backup, t.from_defaults, t.taken_backup);
    std::printf(
        "  generations: sequence %u at the first check, %u on disk at the end (%u "
        "write-outs)\n",
        t.first_sequence, t.last_sequence, t.last_sequence - t.first_sequence);
    full_and_read_only(dir.at("full"));
    std::printf("failures: %d\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
