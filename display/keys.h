// The five front keys of the keypad platform, read from their GPIO lines. Main thread only;
// the reads go through sysfs and do not block.
#pragma once

#include <cstdint>

// Bit k set while key k + 1 is pressed.
constexpr int32_t KEYS_COUNT = 5;
// GPIO line of key 1..5, in bit order.
constexpr int KEYS_GPIO_LINES[KEYS_COUNT] = {68, 69, 71, 99, 70};

// Configures the lines as inputs on the keypad platform; does nothing on the others. Called
// during start-up before lcd_open.
void keys_init();
// The key mask; 0 on any platform but the keypad one. Keys are active low; a line whose
// value cannot be read counts as pressed.
uint32_t keys_read();
