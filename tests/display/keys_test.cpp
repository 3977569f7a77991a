// Front keys through GPIO value files, and the touch sample state, under a device root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display/keys.h"
#include "display/touch.h"
#include "os/root.h"
#include "platform/identity.h"
#include "tests/support/test_support.h"

namespace {

// Gives each test its own device root. A test picks its product with platform() before using the
// keys or touch, and TearDown drops the identity so that the next test does not inherit it.
class KeysTest : public ::testing::Test {
  protected:
    void SetUp() override { root_set(dir_.path().c_str()); }
    void TearDown() override {
        root_set(nullptr);
        identity_forget();
    }
    void platform(uint32_t product) {
        std::vector<uint8_t> id(16, 0);
        // The product number goes low byte first into bytes 4 to 7. The identity is forgotten only
        // after the write, so that the next lookup finds the new file.
        for (int i = 0; i < 4; ++i)
            id[4 + i] = static_cast<uint8_t>(product >> (8 * i));
        write_file(dir_.at("sys/uid/otp/id.bin"), id);
        identity_forget();
    }
    std::string gpio(int line, const char* attr) const {
        return dir_.at("sys/class/gpio/gpio" + std::to_string(line) + "/" + attr);
    }
    // Every key line exported, released (value 1) and configured as an output.
    void lines() const {
        write_file(dir_.at("sys/class/gpio/export"), "");
        for (int line : KEYS_GPIO_LINES) {
            write_file(gpio(line, "value"), "1\n");
            write_file(gpio(line, "direction"), "out");
        }
    }
    TempDir dir_;
};

TEST_F(KeysTest, MaskHasABitForEachLineReadingZero) {
    platform(PRODUCT_ID_KEYPAD);
    lines();
    EXPECT_EQ(keys_read(), 0u);
    write_file(gpio(71, "value"), "0\n");  // key 3
    EXPECT_EQ(keys_read(), 4u);
    write_file(gpio(68, "value"), "0\n");
    write_file(gpio(70, "value"), "0\n");  // key 5 is line 70, after 99
    // Bits 0, 2 and 4 for keys 1, 3 and 5: 1 + 4 + 16 = 0x15.
    EXPECT_EQ(keys_read(), 0x15u);
}

TEST_F(KeysTest, UnreadableLineCountsAsPressed) {
    platform(PRODUCT_ID_KEYPAD);
    lines();
    std::remove(gpio(99, "value").c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(keys_read(), 8u);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error opening attribute"),
              std::string::npos);
}

// The value attributes stay open from frame to frame: a line's file replaced as helmsim replaces
// it, gone (an unexported line) and back, or unreadable for a while, is read as it is now.
TEST_F(KeysTest, ALineReplacedGoneOrUnreadableIsReadAsItIsNow) {
    platform(PRODUCT_ID_KEYPAD);
    lines();
    const std::string line69 = gpio(69, "value");
    enum Change { replace, remove, mode, directory };
    const struct {
        const char* name;
        Change change;
        const char* value;  // replace: the new text
        mode_t mode;        // mode: the file's new permissions
        uint32_t mask;
        const char* message;  // "": nothing printed
    } steps[] = {
        {"released", replace, "1\n", 0, 0, ""},
        {"replaced with a pressed line", replace, "0", 0, 2, ""},
        {"replaced with a released line", replace, "1", 0, 0, ""},
        {"gone", remove, nullptr, 0, 2, "Error opening attribute /sys/class/gpio/gpio69/value!\n"},
        {"still gone", remove, nullptr, 0, 2,
         "Error opening attribute /sys/class/gpio/gpio69/value!\n"},
        {"back, released", replace, "1\n", 0, 0, ""},
        {"pressed again", replace, "0\n", 0, 2, ""},
        {"gone again", remove, nullptr, 0, 2,
         "Error opening attribute /sys/class/gpio/gpio69/value!\n"},
        // Opened while its mode says it cannot be read, libsysfs never reads it: it is opened
        // again once it can be.
        {"back, released, not readable", replace, "1\n", 0200, 2,
         "Error reading attribute /sys/class/gpio/gpio69/value!\n"},
        {"readable", mode, nullptr, 0644, 0, ""},
        {"a directory in its place", directory, nullptr, 0, 2,
         "Error reading attribute /sys/class/gpio/gpio69/value!\n"},
        {"back and pressed", replace, "0\n", 0, 2, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        switch (step.change) {
            case replace:
                // A new file renamed over the old one, as helmsim key writes it.
                rmdir(line69.c_str());
                write_file(line69 + ".new", step.value);
                if (step.mode != 0) {
                    ASSERT_EQ(chmod((line69 + ".new").c_str(), step.mode), 0);
                }
                ASSERT_EQ(std::rename((line69 + ".new").c_str(), line69.c_str()), 0);
                break;
            case remove:
                std::remove(line69.c_str());
                break;
            case mode:
                ASSERT_EQ(chmod(line69.c_str(), step.mode), 0);
                break;
            case directory:
                std::remove(line69.c_str());
                ASSERT_EQ(mkdir(line69.c_str(), 0755), 0);
                break;
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(keys_read(), step.mask);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), step.message);
    }
}

TEST_F(KeysTest, InitMakesTheLinesInputsOnTheKeypadPlatformOnly) {
    platform(PRODUCT_ID_KEYPAD);
    lines();
    keys_init();
    for (int line : KEYS_GPIO_LINES)
        EXPECT_EQ(read_file(gpio(line, "direction")), "in") << line;

    platform(PRODUCT_ID_TOUCH);
    // Puts the directions back to "out", so the last loop can tell that keys_init changed nothing
    // on this platform.
    lines();
    // These zeros would read as five pressed keys on the keypad platform; a mask of 0 shows that
    // the product decides, not the files.
    for (int line : KEYS_GPIO_LINES)
        write_file(gpio(line, "value"), "0\n");
    keys_init();
    EXPECT_EQ(keys_read(), 0u);
    for (int line : KEYS_GPIO_LINES)
        EXPECT_EQ(read_file(gpio(line, "direction")), "out") << line;
}

TEST_F(KeysTest, TouchKeepsThePositionOfTheLastPressOnRelease) {
    platform(PRODUCT_ID_TOUCH);
    // This variable would point tslib at another device than the one missing under the root.
    unsetenv("TSLIB_TSDEVICE");
    testing::internal::CaptureStderr();
    touch_open();  // no /dev/input/event0 under the root
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ts_open"), std::string::npos);
    touch_sample s{};
    touch_read(&s);
    EXPECT_EQ(s.state, TOUCH_NONE);
    touch_store_sample(100, 50, 30);
    // Polling between the two samples lets the record count the press before the release replaces
    // it.
    touch_poll();
    // Pressure 0 means release. Its position 7, 7 is dropped and the pressed 100, 50 stays.
    touch_store_sample(7, 7, 0);
    touch_read(&s);
    EXPECT_EQ(s.x, 100);
    EXPECT_EQ(s.y, 50);
    EXPECT_EQ(s.state, TOUCH_RELEASED);
    touch_poll();
    touch_record r{};
    touch_get_record(&r);
    EXPECT_EQ(r.state, TOUCH_RELEASED);
    EXPECT_EQ(r.press_x, 100);
    EXPECT_EQ(r.presses, 1u);
    EXPECT_EQ(r.releases, 1u);

    platform(PRODUCT_ID_KEYPAD);
    touch_open();
    // The last read gave TOUCH_RELEASED, so this shows that the old state does not survive the
    // change to a product without touch.
    touch_read(&s);
    EXPECT_EQ(s.state, TOUCH_NONE);
}

}  // namespace
