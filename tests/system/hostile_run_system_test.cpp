// One run of the whole display, built with ThreadSanitizer in the TSan tree, under helmsim with
// everything at once that reaches it from other threads: a flood of brightness changes from the
// network while the operator works the keys (the brightness overlay and the settings menu), an
// engine fault coming and going with the alarm, the bus going off and back, the I/O board
// babbling, console questions, and SIGTERM in the middle of it all. The display must end in
// order with exit code 0, and ThreadSanitizer must have nothing to say.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/system/system_support.h"

namespace {

// Everything runs many times slower under the sanitizer; these are hang guards only.
constexpr int kStartMs = 120000;
constexpr int kStepMs = 60000;

void sim(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {helmsim()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out, words;
    for (const std::string& a : args)
        words += " " + a;
    EXPECT_EQ(run_program_bounded(argv, &out, kStepMs), 0) << "helmsim" << words << ": " << out;
}

// The second display's brightness: 10 %, 90 % and below zero (the extremes of the command).
constexpr const char* kLevels[] = {"0A", "5A", "FF"};

std::string flood_file(const TempDir& dir, int count) {
    std::string log;
    char line[96];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "(%d.%06d) can1 1CFF0B60#B683%sFFFFFFFFFF\n", i * 7 / 1000,
                      i * 7 % 1000 * 1000, kLevels[i % 3]);
        log += line;
    }
    write_file(dir.at("flood.log"), log);
    return dir.at("flood.log");
}

TEST(HostileRun, EverythingAtOnceThenSigtermEndsInOrderWithoutARace) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(run_program({helmsim(), "root", dir.path()}, &out), 0) << out;
    // At the log's own pace, 140 changes a second, for longer than the rest of the run takes:
    // the flood goes on through the keys, the faults and the signal.
    const std::string flood = flood_file(dir, 12000);
    SimRun run(dir.path(), {"--fault", "16:3"});
    ASSERT_TRUE(run.wait_for_output("Jan 31 2020 15:32:40 - QTX\n", kStartMs)) << run.output();
    const pid_t display = run.display_pid();
    ASSERT_GT(display, 0);

    const pid_t player = fork();
    ASSERT_GE(player, 0);
    if (player == 0) {
        const std::string h = helmsim();
        execl(h.c_str(), h.c_str(), "canplay", dir.path().c_str(), flood.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string root = dir.path();
    // The operator: the brightness overlay up and down, the settings menu in and out.
    for (const char* key : {"5", "2", "3", "3", "4"})
        sim({"key", root, key, "tap"});
    sim({"key", root, "5", "hold", "1200"});
    sim({"key", root, "2", "tap"});
    sim({"key", root, "5", "tap"});
    // The engine module's faults, the bus and the board.
    sim({"fault", root, "16", "3", "off"});
    sim({"fault", root, "17", "1", "once"});
    sim({"ioboard", root, "garbage"});
    sim({"canfault", root, "busoff"});
    sim({"console", root, "store"});
    sim({"canfault", root, "restore"});
    sim({"ioboard", root, "clear"});
    sim({"console", root, "loop"});
    sim({"node", root, "backlight", "30"});

    EXPECT_EQ(waitpid(player, nullptr, WNOHANG), 0) << "the flood ended before the signal";
    ASSERT_EQ(kill(display, SIGTERM), 0);
    // The display ends by itself; helmsim then returns its exit code.
    EXPECT_TRUE(eventually([&] { return kill(display, 0) != 0; }, kStartMs));
    const int code = run.stop(kStartMs);
    kill(player, SIGTERM);
    waitpid(player, nullptr, 0);
    const std::string all = run.output();
    EXPECT_EQ(code, 0) << all;
    EXPECT_EQ(all.find("ThreadSanitizer"), std::string::npos) << all;
    EXPECT_NE(all.find("Shutdown...\n"), std::string::npos) << all;
    WatchdogFileRecord w{};
    ASSERT_TRUE(read_watchdog(root, &w));
    EXPECT_EQ(w.opened, 0u);
    EXPECT_EQ(w.magic_closes, 1u);
}

}  // namespace
