// The real helmdisplay with the simulated I/O board under "helmsim run": the link reaches
// streaming, its data becomes valid, and it falls back and recovers when the board goes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/test_support.h"
#include "tests/system/system_support.h"

namespace {

std::string console(const TempDir& dir, const std::string& line) {
    std::string out;
    run_program({helmsim(), "console", dir.path(), line}, &out);
    return out;
}

std::string board(const TempDir& dir, const std::string& line) {
    std::string out;
    run_program({helmsim(), "ioboard", dir.path(), line}, &out);
    return out;
}

// Polls until the text appears in what the probe returns; the milliseconds it took, or -1.
// The limits are for a busy machine: how long it took is printed, not asserted.
template <typename Probe>
int wait_for(Probe probe, const std::string& text, int timeout_ms) {
    const uint64_t t0 = monotonic_us();
    while (monotonic_us() - t0 < static_cast<uint64_t>(timeout_ms) * 1000) {
        if (probe().find(text) != std::string::npos)
            return static_cast<int>((monotonic_us() - t0) / 1000);
        sleep_ms(20);
    }
    return -1;
}

TEST(IoboardSystem, LinkStreamsFallsBackAndRecovers) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(run_program({helmsim(), "root", dir.path()}, &out), 0) << out;
    SimRun run(dir.path());
    const auto status = [&] { return board(dir, "status"); };
    const auto link = [&] { return console(dir, "ioboard"); };

    // The board streams once the display asked for its bank with "$T,1".
    ASSERT_GE(wait_for(status, "banks=1", 10000), 0) << run.output();
    const int valid_ms = wait_for(link, "valid 1", 20000);
    EXPECT_GE(valid_ms, 0) << link();
    std::printf("data valid %d ms after the board started streaming\n", valid_ms);
    EXPECT_NE(link().find("ioboard state 1 sub 1 valid 1 flashing 0 running 1 bootloader 3 "
                          "application 12 hardware 2"),
              std::string::npos);
    // The root's firmware is what the board carries: no update.
    EXPECT_NE(status().find("erases=0"), std::string::npos);

    ASSERT_EQ(board(dir, "off"), "ok\n");
    EXPECT_GE(wait_for(link, "valid 0", 20000), 0) << link();
    EXPECT_TRUE(run.wait_for_output("I/O Board: Timeout receiving data!\n", 20000));
    EXPECT_NE(link().find("running 0"), std::string::npos);

    ASSERT_EQ(board(dir, "on"), "ok\n");
    EXPECT_GE(wait_for(link, "valid 1", 30000), 0) << run.output();
    EXPECT_EQ(run.stop(), 0);
    // Found, checked and started twice: at start and after the board came back.
    const std::string all = run.output();
    size_t starts = 0;
    for (size_t at = all.find("I/O Board: Init - Bootloader v3, Application v12, Hardware 0x02\n");
         at != std::string::npos; at = all.find("I/O Board: Init - Bootloader v3", at + 1))
        ++starts;
    EXPECT_EQ(starts, 2u) << all;
}

TEST(IoboardSystem, DisplayRunsWithoutItsBoard) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(run_program({helmsim(), "root", dir.path()}, &out), 0) << out;
    SimRun run(dir.path(), {"--no-ioboard"});
    ASSERT_TRUE(run.wait_for_output("Jan 31 2020 15:32:40 - QTX\n", 30000)) << run.output();
    EXPECT_NE(run.output().find("I/O Board: Probe failed to open UART port! (No such file or "
                                "directory)\nI/O Board hardware not found!\nI/O Board Failed!!\n"),
              std::string::npos)
        << run.output();
    EXPECT_NE(console(dir, "ioboard").find("ioboard state 0 sub 0 valid 0"), std::string::npos);
    EXPECT_EQ(run.stop(), 0);
}

}  // namespace
