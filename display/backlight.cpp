// Panel and key backlights on PWM channels 2 and 1, with the levels last written cached so that
// repeated requests cost no sysfs writes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "display/lcd.h"
#include "display/pwm.h"
#include "os/thread.h"
#include "os/write_turn.h"
#include "platform/identity.h"
#include "platform/versions.h"

const uint8_t LCD_PANEL_STEP_LEVEL[10] = {4, 8, 16, 32, 64, 80, 96, 128, 192, 255};
const uint8_t LCD_AUX_STEP_LEVEL[10] = {1, 2, 4, 8, 16, 32, 64, 128, 192, 255};

namespace {

constexpr uint32_t PWM_KEY_BACKLIGHT = 1;
constexpr uint32_t PWM_PANEL_BACKLIGHT = 2;

struct Light {
    WriteTurns turns;
    uint32_t now = 0;  // level last written, 0..10000; the turn's holder's alone
};

struct Backlight {
    Light panel;
    Light keys;
    std::mutex lock;  // the stored level
    uint32_t stored_level = 0;
    bool stored_valid = false;
};

Backlight g_backlight;

// Rounded up in single precision: 255 gives 10000, 128 gives 5020, 4 gives 157.
uint32_t to_pwm_level(uint32_t level) {
    return static_cast<uint32_t>(std::ceil(static_cast<float>(level) * 10000.0f / 255.0f));
}

// The number on the last line the tool printed (an empty last line counts as 0); a tool that
// printed nothing, as on a board whose boot environment has no level, means full brightness.
uint32_t parse_stored_level(char* output) {
    if (output[0] == '\0') return PWM_LEVEL_MAX;
    const size_t len = std::strlen(output);
    if (output[len - 1] == '\n') output[len - 1] = '\0';
    const char* last = std::strrchr(output, '\n');
    long level = std::strtol(last != nullptr ? last + 1 : output, nullptr, 10);
    if (level < 0) level = 0;
    if (level > static_cast<long>(PWM_LEVEL_MAX)) level = PWM_LEVEL_MAX;
    return static_cast<uint32_t>(level);
}

// The panel's LED driver does not start at a low duty cycle: coming on from off, it is kicked
// at full duty for a moment first. The key light needs no kick.
void write_light(Light& light, uint32_t channel, uint32_t v, bool kick_from_off) {
    if (v == light.now) return;
    if (kick_from_off && light.now == 0) {
        pwm_set_level(channel, PWM_LEVEL_MAX);
        os_sleep_ms(1);
    }
    pwm_set_level(channel, v);
    light.now = v;
}

bool is_keypad_platform() {
    PlatformInfo info{};
    platform_info(&info);
    return info.platform_code == static_cast<int32_t>(PRODUCT_ID_KEYPAD);
}

}  // namespace

uint32_t lcd_stored_backlight() {
    Backlight& b = g_backlight;
    {
        std::lock_guard<std::mutex> hold(b.lock);
        if (b.stored_valid) return b.stored_level;
    }
    // The tool may take up to its timeout: a brightness command meanwhile must not wait for it.
    char output[1024];
    const bool ran = bootenv_read("lcd_backlight_level", output, sizeof output);
    std::lock_guard<std::mutex> hold(b.lock);
    if (ran && !b.stored_valid) {
        b.stored_level = parse_stored_level(output);
        b.stored_valid = true;
    }
    return b.stored_level;
}

void lcd_restore_backlight() {
    const uint32_t level = lcd_stored_backlight();
    Light& light = g_backlight.panel;
    WriteTurn turn(light.turns);
    if (!turn.mine()) return;
    pwm_set_level(PWM_PANEL_BACKLIGHT, level);
    light.now = level;
}

void lcd_set_backlight(uint32_t level) {
    const uint32_t v = to_pwm_level(level);
    WriteTurn turn(g_backlight.panel.turns);
    if (turn.mine()) write_light(g_backlight.panel, PWM_PANEL_BACKLIGHT, v, true);
}

void lcd_set_backlight_from(uint32_t (*level)()) {
    WriteTurn turn(g_backlight.panel.turns);
    if (turn.mine())
        write_light(g_backlight.panel, PWM_PANEL_BACKLIGHT, to_pwm_level(level()), true);
}

void lcd_set_aux_backlight(uint32_t level) {
    const uint32_t v = to_pwm_level(level);
    if (!is_keypad_platform()) return;
    WriteTurn turn(g_backlight.keys.turns);
    if (turn.mine()) write_light(g_backlight.keys, PWM_KEY_BACKLIGHT, v, false);
}

void lcd_set_aux_backlight_from(uint32_t (*level)()) {
    if (!is_keypad_platform()) return;
    WriteTurn turn(g_backlight.keys.turns);
    if (turn.mine()) write_light(g_backlight.keys, PWM_KEY_BACKLIGHT, to_pwm_level(level()), false);
}
