// GPIO lines through the sysfs GPIO class.
#pragma once

void gpio_init();
void gpio_set_direction(int line, int output);
// 1 when the value attribute reads as a decimal number other than 0; 0 otherwise, also when
// it cannot be read.
int gpio_read(int line);
