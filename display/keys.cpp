#include "display/keys.h"

#include "display/gpio.h"
#include "platform/identity.h"

namespace {

// The product id as the platform record has it (0 also while the identity is unread).
int32_t platform_code() {
    PlatformInfo info{};
    platform_info(&info);
    return info.platform_code;
}

}  // namespace

void keys_init() {
    if (platform_code() != static_cast<int32_t>(PRODUCT_ID_KEYPAD)) return;
    for (int line : KEYS_GPIO_LINES)
        gpio_set_direction(line, 0);
}

uint32_t keys_read() {
    if (platform_code() != static_cast<int32_t>(PRODUCT_ID_KEYPAD)) return 0;
    uint32_t mask = 0;
    for (int k = 0; k < KEYS_COUNT; ++k) {
        if (gpio_read(KEYS_GPIO_LINES[k]) == 0) mask |= 1u << k;
    }
    return mask;
}
