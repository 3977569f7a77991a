/*
 * Checks how absolute paths are moved below a configurable root directory; the root is state of
 * the whole process, so each test's teardown clears it for the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "os/root.h"

namespace {

class RootTest : public ::testing::Test {
  protected:
    void TearDown() override { root_set(nullptr); }
};

TEST_F(RootTest, PathsMoveBelowTheRootOnlyWhenOneIsSet) {
    char out[64];
    root_set(nullptr);
    EXPECT_FALSE(root_active());
    ASSERT_TRUE(root_path("/dev/fb0", out, sizeof out));
    EXPECT_STREQ(out, "/dev/fb0");

    // The trailing slash is dropped, which avoids a double slash when a path is appended.
    root_set("/tmp/r/");
    EXPECT_TRUE(root_active());
    EXPECT_STREQ(root_dir(), "/tmp/r");
    ASSERT_TRUE(root_path("/dev/fb0", out, sizeof out));
    EXPECT_STREQ(out, "/tmp/r/dev/fb0");
    ASSERT_TRUE(root_path("relative/name", out, sizeof out));
    EXPECT_STREQ(out, "relative/name");
}

TEST_F(RootTest, ACutPathIsNeverHandedOut) {
    // Too small for the joined path, so the call must fail and leave an empty string, not a
    // shortened path that names another file.
    char out[12];
    root_set("/a/long/root");
    EXPECT_FALSE(root_path("/dev/watchdog", out, sizeof out));
    EXPECT_STREQ(out, "");
}

TEST_F(RootTest, AMissingRootIsNotUsable) {
    root_set("/nonexistent/helmdisplay/root");
    EXPECT_FALSE(root_is_usable());
    root_set("/tmp");
    EXPECT_TRUE(root_is_usable());
}

}  // namespace
