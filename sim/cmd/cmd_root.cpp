// helmsim root DIR: a complete device root for one display, by default a keypad unit
// (Teldo355) whose system image passes the version gate.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os/root.h"
#include "os/timer.h"
#include "platform/buzzer.h"
#include "sim/board/ioboard_firmware_image.h"
#include "sim/cmd/commands.h"
#include "sim/panel/panel_sim.h"
#include "sim/panel/touch_action.h"
#include "sim/sim_util.h"
#include "storage/settings.h"
#include "storage/settings_store.h"

namespace {

struct RootOptions {
    std::string dir;
    uint32_t product = 0;
    uint32_t unit = 100001;
    std::string kernel_release = "2.6.35.3-105";
    uint32_t rootfs = 120;
    std::string bootloader = "bootloader_103_7";
    uint32_t backlight = 10000;
    // Stored settings: the defaults with these changes; none of them given, no settings file
    // (the display makes its defaults itself).
    int language = -1;
    int start_page = -1;
};

constexpr int kKeyLines[] = {68, 69, 71, 99, 70};
constexpr int kPwmChannels[] = {0, 1, 4};
constexpr uint32_t kPwmPeriodNs = 680000;

// The boot-environment tool reads name=value lines from etc/fw_env below the root, so that a
// test can change a variable by rewriting one file.
constexpr const char* kFwPrintenv =
    "#!/bin/sh\n"
    "# Simulated boot-environment tool: fw_printenv [-n] NAME\n"
    "root=$(cd \"$(dirname \"$0\")/../..\" && pwd)\n"
    "[ \"$1\" = -n ] && shift\n"
    "exec awk -v name=\"$1\" 'index($0, name \"=\") == 1 { print substr($0, length(name) + 2) }' "
    "\"$root/etc/fw_env\"\n";

// The board's memory as its kernel reports it (256 MB, a third of it in use once the display
// runs); the display's banner reads the total and free figures from here under a device root.
constexpr const char* kMeminfo =
    "MemTotal:         262144 kB\n"
    "MemFree:          174080 kB\n"
    "Buffers:            6144 kB\n"
    "Cached:            41984 kB\n"
    "SwapCached:            0 kB\n"
    "SwapTotal:             0 kB\n"
    "SwapFree:              0 kB\n";

bool parse(int argc, char** argv, RootOptions* o) {
    if (argc < 1) return false;
    o->dir = sim_absolute(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (value == nullptr) return false;
        ++i;
        if (opt == "--product") {
            if (!sim_parse_u32(value, &o->product) || (o->product != 0 && o->product != 256))
                return false;
        } else if (opt == "--unit") {
            if (!sim_parse_u32(value, &o->unit)) return false;
        } else if (opt == "--kernel-release") {
            o->kernel_release = value;
        } else if (opt == "--rootfs") {
            if (!sim_parse_u32(value, &o->rootfs)) return false;
        } else if (opt == "--bootloader") {
            o->bootloader = value;
        } else if (opt == "--start-page") {
            uint32_t page = 0;
            if (!sim_parse_u32(value, &page) || page > 255) return false;
            o->start_page = static_cast<int>(page);
        } else if (opt == "--language") {
            uint32_t language = 0;
            // Above 8 is no language: a stored value the display must survive.
            if (!sim_parse_u32(value, &language) || language > 0x7FFFFFFF) return false;
            o->language = static_cast<int>(language);
        } else {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> identity_bytes(uint32_t unit, uint32_t product) {
    std::vector<uint8_t> b(16, 0);
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<uint8_t>(unit >> (8 * i));
        b[4 + i] = static_cast<uint8_t>(product >> (8 * i));
    }
    return b;
}

// The touch platform's touchscreen: the FIFO that helmsim touch and helmsim view write samples
// into, at the path the display opens (display/touch_pipe.h).
bool make_touchscreen(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) return true;
    unlink(path.c_str());
    const size_t slash = path.rfind('/');
    if (!sim_make_dirs(path.substr(0, slash)) || mkfifo(path.c_str(), 0600) != 0) {
        std::fprintf(stderr, "helmsim root: cannot make %s (%s)\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

bool make_root(const RootOptions& o) {
    const std::string& d = o.dir;
    for (const char* sub : {"dev", "etc", "proc/sys/kernel", "sys/uid/otp", "sys/class/gpio",
                            "sys/class/pwm/pwmchip0", "usr/sbin", "app/data/config", "app/data/log",
                            "app/event", "app/bin", "run", "tmp", "media"}) {
        if (!sim_make_dirs(d + "/" + sub)) return false;
    }
    bool ok = sim_write_file(d + "/sys/uid/otp/id.bin", identity_bytes(o.unit, o.product)) &&
              sim_write_file(d + "/etc/VERSION", std::to_string(o.rootfs) + "\n") &&
              sim_write_file(d + "/proc/sys/kernel/osrelease", o.kernel_release + "\n") &&
              sim_write_file(d + "/proc/meminfo", kMeminfo) &&
              sim_write_file(d + "/etc/fw_env",
                             "version=" + o.bootloader +
                                 "\nlcd_backlight_level=" + std::to_string(o.backlight) + "\n") &&
              sim_write_file(d + "/usr/sbin/fw_printenv", kFwPrintenv, 0755) &&
              sim_write_file(d + "/sys/class/gpio/export", "") &&
              sim_write_file(d + "/sys/class/pwm/pwmchip0/export", "") &&
              sim_write_file(d + "/dev/watchdog", "") &&
              sim_write_file(d + "/dev/i2c-0", std::vector<uint8_t>(512, 0xFF)) &&
              ioboard_firmware_write(d + "/app/bin/ioboard" + std::to_string(o.product) + ".bin",
                                     IOBOARD_SIM_FIRMWARE_VERSION);
    for (int line : kKeyLines) {
        const std::string g = d + "/sys/class/gpio/gpio" + std::to_string(line);
        // Keys are active low: a released key reads 1.
        ok = ok && sim_make_dirs(g) && sim_write_file(g + "/direction", "in\n") &&
             sim_write_file(g + "/value", "1\n");
    }
    for (int ch : kPwmChannels) {
        const std::string p = d + "/sys/class/pwm/pwmchip0/pwm" + std::to_string(ch);
        ok = ok && sim_make_dirs(p) &&
             sim_write_file(p + "/period", std::to_string(kPwmPeriodNs) + "\n") &&
             sim_write_file(p + "/enable", "1\n") && sim_write_file(p + "/duty_cycle", "0\n");
    }
    const bool touch = o.product == 256;
    ok = ok && panel_sim_create((d + "/dev/fb0").c_str(), touch ? 800 : 320, touch ? 480 : 240);
    return ok && (!touch || make_touchscreen(touch_action_device(d)));
}

// The stored settings of a display that has run before with the given language or start page:
// the display's own settings module makes its defaults in an erased image in memory (the
// store's writer thread is never started, so nothing is written under helmsim's name), the
// changes go through its setters, and the image becomes the store file the display loads.
bool write_settings(const RootOptions& o) {
    root_set(o.dir.c_str());
    timer_init(20);
    const std::vector<uint8_t> erased(SETTINGS_STORE_SIZE, 0xFF);
    settings_store_write(0, erased.data(), erased.size());
    settings_apply();
    if (o.language >= 0) settings_set_language(static_cast<uint32_t>(o.language));
    if (o.start_page >= 0) settings_set_start_page(static_cast<uint8_t>(o.start_page));
    settings_force_commit();  // the start page is one of the fields the minute timer writes
    buzzer_off();             // the defaults' beep, whose off-timer never runs here
    std::vector<uint8_t> image(SETTINGS_STORE_SIZE);
    settings_store_read(0, image.data(), image.size());
    root_set(nullptr);
    return sim_write_file(o.dir + "/app/data/config/helmdisplay-eeprom.dat", image);
}

}  // namespace

int cmd_root(int argc, char** argv) {
    RootOptions o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: helmsim root DIR [--product 0|256] [--unit N] [--kernel-release TEXT] "
                     "[--rootfs N] [--bootloader TEXT] [--language N] [--start-page N]\n");
        return 2;
    }
    const bool settings = o.language >= 0 || o.start_page >= 0;
    if (!make_root(o) || (settings && !write_settings(o))) return 1;
    std::printf("device root %s: %s, unit %u, kernel %s, rootfs %u\n", o.dir.c_str(),
                o.product == 256 ? "Teldo700" : "Teldo355", o.unit, o.kernel_release.c_str(),
                o.rootfs);
    return 0;
}
