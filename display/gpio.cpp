/*
 * Builds a sysfs path from the line number on each call and keeps no state between calls.
 */
#include "display/gpio.h"

#include <cstdio>
#include <cstdlib>

#include "display/sysfs_attr.h"

namespace {
constexpr size_t PATH_SIZE = 320;
constexpr size_t VALUE_SIZE = 20;
}  // namespace

void gpio_init() {}

void gpio_set_direction(int line, int output) {
    char path[PATH_SIZE];
    std::snprintf(path, sizeof path, "/sys/class/gpio/gpio%d/direction", line);
    // The direction file appears only once the line is exported, so that write comes first.
    if (!sysfs_path_exists(path)) {
        char value[VALUE_SIZE];
        std::snprintf(value, sizeof value, "%d", line);
        sysfs_write_attr("/sys/class/gpio/export", value);
    }
    sysfs_write_attr(path, output == 1 ? "out" : "in");
}

int gpio_read(int line) {
    char path[PATH_SIZE];
    std::snprintf(path, sizeof path, "/sys/class/gpio/gpio%d/value", line);
    char text[256];
    if (!sysfs_read_attr(path, text, sizeof text)) return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // end equals text when no digits were read, which gives 0; "1" followed by a newline gives 1.
    return end != text && value != 0 ? 1 : 0;
}
