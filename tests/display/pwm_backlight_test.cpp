/*
 * Runs the PWM and backlight code against a fake device tree of plain files and compares the duty
 * values it writes. Backlight calls take levels from 0 to 255, while PWM calls and the stored boot
 * level use 0 to 10000. The code under test remembers the last level, the exported channels and
 * the stored level within a process, so tests either set a known level first or run in a child
 * process whose state ends with it.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "display/lcd.h"
#include "display/pwm.h"
#include "tests/display/display_fixture.h"

namespace {

const char* const kPanelDuty = "/sys/class/pwm/pwmchip0/pwm4/duty_cycle";
const char* const kKeyDuty = "/sys/class/pwm/pwmchip0/pwm1/duty_cycle";

TEST(PwmTest, DutyIsTheShareOfThePeriodWithLevelsClampedToFull) {
    struct Case {
        uint32_t channel, level;
        const char* file;
        const char* duty;
    };
    // Full level 10000 gives duty 680000, so one level step is worth 68: 157 * 68 = 10676 and 5020
    // * 68 = 341360. Level 20000 is held at 10000.
    const Case cases[] = {
        {2, 10000, kPanelDuty, "680000"},
        {2, 20000, kPanelDuty, "680000"},
        {2, 157, kPanelDuty, "10676"},
        {2, 0, kPanelDuty, "0"},
        {0, 4980, "/sys/class/pwm/pwmchip0/pwm0/duty_cycle", "338640"},
        {1, 5020, kKeyDuty, "341360"},
    };
    DeviceRoot root;
    // Channels 0, 1 and 2 drive pwm0, pwm1 and pwm4, so channel and directory numbers differ for
    // the last one.
    for (int n : {0, 1, 4})
        root.make_pwm(n);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " level " << c.level);
        pwm_set_level(c.channel, c.level);
        EXPECT_EQ(read_file(root.at(c.file)), c.duty);
    }
    // No fourth channel: nothing is written anywhere.
    testing::internal::CaptureStdout();
    pwm_set_level(3, 5000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(PwmTest, AChannelIsExportedOnceWhenTheKernelHasNotMadeIt) {
    DeviceRoot root;
    const ChildResult r = run_in_child([&root] {
        write_file(root.at("/sys/class/pwm/pwmchip0/export"), "");
        pwm_set_level(2, 5000);
        EXPECT_EQ(read_file(root.at("/sys/class/pwm/pwmchip0/export")), "4");

        // Plain files make no channel directory, so the channel's own writes fail; the second
        // level does not export again.
        write_file(root.at("/sys/class/pwm/pwmchip0/export"), "");
        pwm_set_level(2, 6000);
        EXPECT_EQ(read_file(root.at("/sys/class/pwm/pwmchip0/export")), "");
    });
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // Period and enable are tried once but duty twice: the first-use setup is not repeated, even
    // though its writes failed.
    EXPECT_EQ(r.output,
              "Error opening attribute /sys/class/pwm/pwmchip0/pwm4/period!\n"
              "Error opening attribute /sys/class/pwm/pwmchip0/pwm4/enable!\n"
              "Error opening attribute /sys/class/pwm/pwmchip0/pwm4/duty_cycle!\n"
              "Error opening attribute /sys/class/pwm/pwmchip0/pwm4/duty_cycle!\n");
}

class BacklightTest : public testing::Test {
  protected:
    void SetUp() override {
        for (int n : {1, 4})
            root.make_pwm(n);
    }
    DeviceRoot root;
};

TEST_F(BacklightTest, ARepeatedLevelWritesNothing) {
    // Leaves the light on at a level other than 255, so the first 255 below is a real change and
    // needs no start pulse.
    lcd_set_backlight(128);
    WriteRecorder duty(root.at(kPanelDuty));
    lcd_set_backlight(255);
    lcd_set_backlight(255);
    EXPECT_EQ(duty.take(), "680000");
}

TEST_F(BacklightTest, FromOffTheLightStartsAtFullDutyFirst) {
    lcd_set_backlight(0);
    WriteRecorder duty(root.at(kPanelDuty));
    lcd_set_backlight(4);
    lcd_set_backlight(8);  // already on: no start pulse
    // The recorder returns successive writes joined together. Level 4 of 255 is 156.9 of 10000,
    // rounded to 157 and so duty 10676; level 8 rounds to 314, duty 21352.
    EXPECT_EQ(duty.take(), std::string("680000") + "10676" + "21352");
}

TEST_F(BacklightTest, KeyBacklightOnlyOnTheKeypadPlatform) {
    {
        root.set_product(PRODUCT_ID_TOUCH);
        WriteRecorder duty(root.at(kKeyDuty));
        lcd_set_aux_backlight(255);
        lcd_set_aux_backlight(1);
        EXPECT_EQ(duty.take(), "");
    }
    root.set_product(PRODUCT_ID_KEYPAD);
    // Sets a known level before recording starts, so that 255 below counts as a change whatever
    // ran earlier.
    lcd_set_aux_backlight(1);
    WriteRecorder duty(root.at(kKeyDuty));
    // No start pulse for the key light, and the same level twice is written once.
    lcd_set_aux_backlight(255);
    lcd_set_aux_backlight(255);
    lcd_set_aux_backlight(4);
    EXPECT_EQ(duty.take(), std::string("680000") + "10676");
}

TEST(StoredBacklightTest, TheBootEnvironmentLevelIsRestoredAtStartUp) {
    struct Case {
        const char* name;
        const char* output;  // null: no tool
        const char* duty;
    };
    // No output at all means full brightness, but an empty line after a number counts as 0,
    // because the last line decides.
    const Case cases[] = {
        {"half", "5000\n", "340000"},
        {"nothing printed is full brightness", "", "680000"},
        {"a missing tool prints nothing", nullptr, "680000"},
        {"the last line wins", "5000\n7000\n", "476000"},
        {"an empty last line is off", "5000\n\n", "0"},
        {"above full is full", "25000\n", "680000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRoot root;
        root.make_pwm(4);
        root.make_panel(320, 240);
        if (c.output != nullptr) root.set_bootenv(c.output);
        // The stored level is read once per process, so each case needs its own child to see its
        // own tool output.
        const ChildResult r = run_in_child([&c, &root] {
            lcd_open();
            EXPECT_EQ(read_file(root.at(kPanelDuty)), c.duty);
        });
        EXPECT_EQ(r.exit_code, 0) << r.output;
    }
}

TEST(StoredBacklightTest, ReadOnceButAskedAgainWhileTheToolCannotRun) {
    DeviceRoot root;
    const ChildResult r = run_in_child([&root] {
        // With no descriptor to spare there is no pipe, so the tool cannot be started at all.
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        // Only the soft limit drops to 0; keeping the hard limit lets the old value be restored
        // below.
        const rlimit none = {0, files.rlim_max};
        setrlimit(RLIMIT_NOFILE, &none);
        EXPECT_EQ(lcd_stored_backlight(), 0u);
        setrlimit(RLIMIT_NOFILE, &files);

        root.set_bootenv("7000\n");
        EXPECT_EQ(lcd_stored_backlight(), 7000u);
        // The tool would now answer 1, but the successful read of 7000 is kept. The earlier
        // failure returned 0 and was not kept.
        root.set_bootenv("1\n");
        EXPECT_EQ(lcd_stored_backlight(), 7000u);
    });
    EXPECT_EQ(r.exit_code, 0) << r.output;
}

}  // namespace
