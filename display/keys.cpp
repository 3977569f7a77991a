#include "display/keys.h"

#include "display/gpio.h"
#include "platform/identity.h"

void keys_init() {
    if (identity_product_id() != PRODUCT_ID_KEYPAD) return;
    for (int line : KEYS_GPIO_LINES) gpio_set_direction(line, 0);
}

uint32_t keys_read() {
    if (identity_product_id() != PRODUCT_ID_KEYPAD) return 0;
    uint32_t mask = 0;
    for (int k = 0; k < KEYS_COUNT; ++k) {
        if (gpio_read(KEYS_GPIO_LINES[k]) == 0) mask |= 1u << k;
    }
    return mask;
}
