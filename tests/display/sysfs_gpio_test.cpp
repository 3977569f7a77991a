/*
 * Exercises the attribute helpers and the GPIO calls built on them, with plain files standing in
 * for sysfs. Callers pass absolute device paths and the helpers place them under the current root,
 * so the tests prepare and inspect the same files through the root's own path. Plain files have no
 * kernel behind them: writing a number to export is only stored as text and creates no line
 * directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "display/gpio.h"
#include "display/sysfs_attr.h"
#include "os/root.h"
#include "tests/display/display_fixture.h"

namespace {

TEST(SysfsAttrTest, APlainFileHoldsExactlyTheLastValueWritten) {
    DeviceRoot root;
    const std::string duty = root.at("/sys/class/pwm/pwmchip0/pwm4/duty_cycle");
    write_file(duty, "");
    // Longer and shorter values alternate on purpose: without truncation, writing 10676 over
    // 340000 would leave 106760.
    for (const char* value : {"340000", "10676", "5", "680000"}) {
        ASSERT_TRUE(sysfs_write_attr("/sys/class/pwm/pwmchip0/pwm4/duty_cycle", value));
        EXPECT_EQ(read_file(duty), value);
    }
}

TEST(SysfsAttrTest, ARootRelativeToTheWorkingDirectoryWorks) {
    TempDir dir;
    write_file(dir.at("sys/class/gpio/export"), "");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // With the root set to a dot, the absolute device path must resolve below the working
    // directory, not at the real /sys.
    root_set(".");
    EXPECT_TRUE(sysfs_path_exists("/sys/class/gpio/export"));
    EXPECT_TRUE(sysfs_write_attr("/sys/class/gpio/export", "68"));
    char buf[8];
    EXPECT_TRUE(sysfs_read_attr("/sys/class/gpio/export", buf, sizeof buf));
    EXPECT_STREQ(buf, "68");
    root_set(nullptr);
    // The working directory belongs to the whole process, so it must be put back for later tests,
    // and before the temporary directory goes away.
    ASSERT_EQ(chdir(previous), 0);
}

TEST(SysfsAttrTest, ReadsAreCutToTheBufferAndAlwaysTerminated) {
    DeviceRoot root;
    write_file(root.at("/sys/a"), "123456789\n");
    // Six bytes hold five characters and the terminator, so 123456789 is cut to 12345.
    char buf[6] = "xxxxx";
    ASSERT_TRUE(sysfs_read_attr("/sys/a", buf, sizeof buf));
    EXPECT_STREQ(buf, "12345");

    char whole[32];
    ASSERT_TRUE(sysfs_read_attr("/sys/a", whole, sizeof whole));
    // With room to spare the trailing newline is kept; the read does not trim it.
    EXPECT_STREQ(whole, "123456789\n");
}

TEST(SysfsAttrTest, FailuresReportAndLeaveAnEmptyBuffer) {
    DeviceRoot root;
    char buf[8] = "stale";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(sysfs_read_attr("/sys/missing", buf, sizeof buf));
    EXPECT_FALSE(sysfs_write_attr("/sys/missing", "1"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error opening attribute /sys/missing!\nError opening attribute /sys/missing!\n");
    EXPECT_STREQ(buf, "");
    // A write to a missing attribute must not create a file, or a mistyped path would appear to
    // work.
    EXPECT_FALSE(file_exists(root.at("/sys/missing")));
}

TEST(GpioTest, ReadAnswersOneForANonZeroNumber) {
    struct Case {
        const char* content;  // null: no value file
        int expected;
    };
    // The text is read as a number: 7 counts as 1, while empty text, a word and a missing file
    // answer 0.
    const Case cases[] = {
        {"1", 1}, {"1\n", 1}, {"0\n", 0}, {"7", 1}, {"", 0}, {"high", 0}, {nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content != nullptr ? c.content : "(missing)");
        DeviceRoot root;
        if (c.content != nullptr) write_file(root.at("/sys/class/gpio/gpio68/value"), c.content);
        // The missing-file case may print an error; capturing keeps it out of the test log.
        testing::internal::CaptureStdout();
        EXPECT_EQ(gpio_read(68), c.expected);
        testing::internal::GetCapturedStdout();
    }
}

TEST(GpioTest, SetDirectionExportsOnlyALineTheKernelHasNotMade) {
    struct Case {
        const char* name;
        bool exported;
        int output;
        const char* export_after;     // content of the export attribute afterwards
        const char* direction_after;  // null: no direction attribute
    };
    const Case cases[] = {
        {"exported line as input", true, 0, "", "in"},
        {"exported line as output", true, 1, "", "out"},
        {"any flag but 1 is input", true, 2, "", "in"},
        {"new line is exported first", false, 0, "69", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRoot root;
        write_file(root.at("/sys/class/gpio/export"), "");
        // Creating the direction file also creates the gpio69 directory, which makes the line look
        // exported already.
        if (c.exported) write_file(root.at("/sys/class/gpio/gpio69/direction"), "in\n");
        testing::internal::CaptureStdout();
        gpio_set_direction(69, c.output);
        const std::string out = testing::internal::GetCapturedStdout();
        // The attribute starts empty, so empty text here means that no export was requested.
        EXPECT_EQ(read_file(root.at("/sys/class/gpio/export")), c.export_after);
        if (c.direction_after != nullptr) {
            EXPECT_EQ(read_file(root.at("/sys/class/gpio/gpio69/direction")), c.direction_after);
        } else {
            // Plain files make no line directory on export, so the direction write must fail.
            EXPECT_EQ(out, "Error opening attribute /sys/class/gpio/gpio69/direction!\n");
        }
    }
}

}  // namespace
