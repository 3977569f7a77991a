#include "display/keys.h"

#include <cstdio>
#include <cstdlib>

#include "display/gpio.h"
#include "display/sysfs_attr.h"
#include "platform/identity.h"

namespace {

// The value attributes stay open: opening five of them every frame cost the keypad platform
// more than half of a frame in which nothing changes.
struct Keys {
    bool named = false;
    SysfsHeldAttr value[KEYS_COUNT] = {};
};

Keys g_keys;

// The product id as the platform record has it (0 also while the identity is unread).
int32_t platform_code() {
    PlatformInfo info{};
    platform_info(&info);
    return info.platform_code;
}

void name_lines() {
    if (g_keys.named) return;
    for (int k = 0; k < KEYS_COUNT; ++k) {
        char path[SYSFS_PATH_SIZE];
        std::snprintf(path, sizeof path, "/sys/class/gpio/gpio%d/value", KEYS_GPIO_LINES[k]);
        sysfs_hold_attr(&g_keys.value[k], path);
    }
    g_keys.named = true;
}

// As gpio_read: a decimal number other than 0 is a high line; a line that cannot be read is low.
bool line_is_low(SysfsHeldAttr* value) {
    const char* text = sysfs_read_held_attr(value);
    if (text == nullptr) return true;
    char* end = nullptr;
    const long level = std::strtol(text, &end, 10);
    return end == text || level == 0;
}

}  // namespace

void keys_init() {
    if (platform_code() != static_cast<int32_t>(PRODUCT_ID_KEYPAD)) return;
    // Lines exported now have value attributes of their own: what was held is let go.
    for (SysfsHeldAttr& value : g_keys.value)
        sysfs_release_attr(&value);
    for (int line : KEYS_GPIO_LINES)
        gpio_set_direction(line, 0);
}

uint32_t keys_read() {
    if (platform_code() != static_cast<int32_t>(PRODUCT_ID_KEYPAD)) return 0;
    name_lines();
    uint32_t mask = 0;
    for (int k = 0; k < KEYS_COUNT; ++k) {
        if (line_is_low(&g_keys.value[k])) mask |= 1u << k;
    }
    return mask;
}
