/*
 * Drives the watchdog through a plain file at dev/watchdog under a temporary root. Opening,
 * kicking, pausing and closing leave their counts in a record in that file, which the tests read
 * back after each step.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "os/root.h"
#include "platform/watchdog.h"
#include "platform/watchdog_file.h"
#include "tests/support/test_support.h"

namespace {

// A file shorter than a record, such as the empty one from SetUp, gives all zeros.
WatchdogFileRecord record(const TempDir& root) {
    WatchdogFileRecord r{};
    const std::string bytes = read_file(root.at("dev/watchdog"));
    if (bytes.size() >= sizeof r) std::memcpy(&r, bytes.data(), sizeof r);
    return r;
}

class WatchdogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_set(root.path().c_str());
        // The file must exist before the open, which does not create a missing device.
        write_file(root.at("dev/watchdog"), "");
        unsetenv("WATCHDOG_OFF");
    }
    void TearDown() override {
        // Closes first, while the root still leads to this test's file, so no open watchdog is
        // carried into the next test.
        watchdog_close();
        unsetenv("WATCHDOG_OFF");
        root_set(nullptr);
    }
    TempDir root;
};

TEST_F(WatchdogTest, OpenArmsKicksAndTheMagicCloseStopsIt) {
    watchdog_open();
    WatchdogFileRecord r = record(root);
    ASSERT_EQ(std::memcmp(r.magic, WATCHDOG_FILE_MAGIC, 8), 0);
    EXPECT_EQ(r.opened, 1u);
    EXPECT_EQ(r.timeout_s, 3u);
    EXPECT_EQ(r.enabled, 1u);
    EXPECT_EQ(r.kicks, 1u);  // one kick at open
    EXPECT_TRUE(watchdog_is_enabled());

    for (int i = 0; i < 5; ++i)
        watchdog_kick();
    EXPECT_EQ(record(root).kicks, 6u);

    watchdog_enable(false);  // calibrations pause it; kicks then do nothing
    watchdog_kick();
    r = record(root);
    EXPECT_EQ(r.enabled, 0u);
    EXPECT_EQ(r.kicks, 6u);
    watchdog_enable(true);

    watchdog_close();
    r = record(root);
    EXPECT_EQ(r.opened, 0u);
    EXPECT_EQ(r.magic_closes, 1u);
    EXPECT_EQ(r.plain_closes, 0u);
    watchdog_kick();  // closed: nothing happens
    EXPECT_EQ(record(root).kicks, 6u);
}

// The counts run on across opens in the same file, so the one magic close belongs to the first
// open.
TEST_F(WatchdogTest, ReopeningClosesWithTheMagicFirst) {
    watchdog_open();
    watchdog_open();
    const WatchdogFileRecord r = record(root);
    EXPECT_EQ(r.open_count, 2u);
    EXPECT_EQ(r.magic_closes, 1u);
    EXPECT_EQ(r.opened, 1u);
}

TEST_F(WatchdogTest, WatchdogOffEvenWhenEmptyLeavesItClosed) {
    // Being set is what counts, not the value; the file staying empty shows that it was never
    // opened for use.
    setenv("WATCHDOG_OFF", "", 1);
    watchdog_open();
    watchdog_kick();
    watchdog_close();
    EXPECT_EQ(read_file(root.at("dev/watchdog")), "");
}

TEST_F(WatchdogTest, MissingDeviceRunsWithoutWatchdog) {
    std::remove(root.at("dev/watchdog").c_str());
    watchdog_open();
    watchdog_kick();
    watchdog_close();
    EXPECT_FALSE(file_exists(root.at("dev/watchdog")));
}

}  // namespace
