// GPIO lines through the sysfs GPIO class. Stateless; the key code calls these on the main
// thread.
#pragma once

// Nothing to prepare: lines are exported when their direction is set.
void gpio_init();
// Exports the line when the kernel has not yet made its directory, then sets the direction:
// output 1 is "out", anything else "in".
void gpio_set_direction(int line, int output);
// 1 when the value attribute reads as a decimal number other than 0; 0 otherwise, also when
// it cannot be read.
int gpio_read(int line);
