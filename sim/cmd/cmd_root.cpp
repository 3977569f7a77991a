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

constexpr SimOption kOptions[] = {
    {"--product", "0|256", "the platform: 0 the keypad unit (320 x 240), 256 the touch unit"},
    {"--unit", "N", "the unit number in the identity file"},
    {"--kernel-release", "TEXT", "what the kernel reports as its release"},
    {"--rootfs", "N", "the system image's version in etc/VERSION"},
    {"--bootloader", "TEXT", "the boot loader's version in the boot environment"},
    {"--language", "N",
     "stored settings with language N: 0 English, 1 Spanish, 3 French, "
     "4 German, 5 Italian (others a value the display must survive)"},
    {"--start-page", "N", "stored settings with start page N (21..28 the gauge pages)"},
};

// A value the option does not take: refused with what it takes.
bool number(const SimArgs& a, const char* name, uint32_t lo, uint32_t hi, const char* takes,
            uint32_t* out) {
    const std::string* v = a.value(name);
    if (v == nullptr) return true;
    uint32_t n = 0;
    if (!sim_parse_u32(v->c_str(), &n) || n < lo || n > hi) {
        sim_args_refuse(cmd_root_usage,
                        std::string(name) + " takes " + takes + ", not '" + *v + "'");
        return false;
    }
    *out = n;
    return true;
}

bool parse(const SimArgs& a, RootOptions* o) {
    o->dir = sim_absolute(a.operands[0]);
    uint32_t language = 0x80000000u, start_page = 0x80000000u;
    if (!number(a, "--product", 0, 256, "0 or 256", &o->product)) return false;
    if (o->product != 0 && o->product != 256) {
        sim_args_refuse(cmd_root_usage,
                        "--product takes 0 or 256, not '" + *a.value("--product") + "'");
        return false;
    }
    if (!number(a, "--unit", 0, 0xFFFFFFFFu, "a number", &o->unit) ||
        !number(a, "--rootfs", 0, 0xFFFFFFFFu, "a number", &o->rootfs) ||
        !number(a, "--start-page", 0, 255, "0 to 255", &start_page) ||
        // Above 8 is no language: a stored value the display must survive.
        !number(a, "--language", 0, 0x7FFFFFFF, "a number", &language))
        return false;
    if (const std::string* v = a.value("--kernel-release")) o->kernel_release = *v;
    if (const std::string* v = a.value("--bootloader")) o->bootloader = *v;
    if (language != 0x80000000u) o->language = static_cast<int>(language);
    if (start_page != 0x80000000u) o->start_page = static_cast<int>(start_page);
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

const SimUsage cmd_root_usage = {"root", "DIR", 1, 1, kOptions, "create a complete device root"};

int cmd_root(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_root_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    RootOptions o;
    if (!parse(args, &o)) return 2;
    const bool settings = o.language >= 0 || o.start_page >= 0;
    if (!make_root(o) || (settings && !write_settings(o))) return 1;
    std::printf("device root %s: %s, unit %u, kernel %s, rootfs %u\n", o.dir.c_str(),
                o.product == 256 ? "Teldo700" : "Teldo355", o.unit, o.kernel_release.c_str(),
                o.rootfs);
    return 0;
}
