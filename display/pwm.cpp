#include "display/pwm.h"

#include <cinttypes>
#include <cstdio>

#include "display/sysfs_attr.h"
#include "os/write_turn.h"

namespace {

struct PwmChannel {
    int sysfs_number;
    uint32_t period_ns;
};

// Logical channel -> sysfs PWM number and period.
constexpr PwmChannel kChannels[PWM_CHANNELS] = {
    {0, 680000},  // buzzer
    {1, 680000},  // key backlight (keypad platform)
    {4, 680000},  // panel backlight
};

constexpr size_t PATH_SIZE = 320;
constexpr size_t VALUE_SIZE = 20;

// Each channel's writes take turns of their own: a slow write of the panel light never holds
// up the buzzer, and no lock is held across a sysfs write.
struct PwmOutput {
    WriteTurns turns;
    bool prepared = false;  // the turn's holder's alone
};

struct Pwm {
    PwmOutput output[PWM_CHANNELS];
};

Pwm g_pwm;

// The channel's directory ("" leaf) or one of its attributes.
void channel_path(char (&out)[PATH_SIZE], const PwmChannel& ch, const char* leaf) {
    std::snprintf(out, sizeof out, "/sys/class/pwm/pwmchip0/pwm%d%s", ch.sysfs_number, leaf);
}

// Runs once per channel; the caller marks it prepared even when a write failed, so that a
// missing PWM chip costs one set of messages, not one per level change.
void prepare(const PwmChannel& ch) {
    char path[PATH_SIZE];
    channel_path(path, ch, "");
    if (sysfs_dir_exists(path)) return;
    char value[VALUE_SIZE];
    std::snprintf(value, sizeof value, "%d", ch.sysfs_number);
    sysfs_write_attr("/sys/class/pwm/pwmchip0/export", value);
    channel_path(path, ch, "/period");
    std::snprintf(value, sizeof value, "%u", static_cast<unsigned>(ch.period_ns));
    sysfs_write_attr(path, value);
    channel_path(path, ch, "/enable");
    sysfs_write_attr(path, "1");
}

}  // namespace

void pwm_set_level(uint32_t channel, uint32_t level) {
    if (channel >= PWM_CHANNELS) return;
    if (level > PWM_LEVEL_MAX) level = PWM_LEVEL_MAX;
    const PwmChannel& ch = kChannels[channel];
    const uint64_t duty = static_cast<uint64_t>(ch.period_ns) * level / PWM_LEVEL_MAX;

    PwmOutput& out = g_pwm.output[channel];
    WriteTurn turn(out.turns);
    // A newer level for this channel came meanwhile and is written instead.
    if (!turn.mine()) return;
    if (!out.prepared) {
        prepare(ch);
        out.prepared = true;
    }
    char path[PATH_SIZE];
    char value[VALUE_SIZE];
    channel_path(path, ch, "/duty_cycle");
    std::snprintf(value, sizeof value, "%" PRIu64, duty);
    sysfs_write_attr(path, value);
}
