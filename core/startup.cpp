#include "core/startup.h"

#include <sys/resource.h>

#include <cstdio>
#include <iterator>

#include "core/app_state.h"
#include "core/command_files.h"
#include "core/console.h"
#include "core/crash.h"
#include "core/pace.h"
#include "core/signals.h"
#include "display/keys.h"
#include "display/lcd.h"
#include "gfx/canvas.h"
#include "gfx/text.h"
#include "io/eeprom.h"
#include "io/ioboard.h"
#include "live/live.h"
#include "n2k/n2k.h"
#include "os/clock.h"
#include "os/root.h"
#include "os/thread.h"
#include "os/timer.h"
#include "platform/buzzer.h"
#include "platform/identity.h"
#include "platform/versions.h"
#include "platform/watchdog.h"
#include "storage/fs.h"
#include "storage/settings.h"
#include "storage/settings_store.h"
#include "ui/fault_display.h"
#include "ui/page.h"
#include "ui/pages_register.h"
#include "ui/trip_computer.h"

namespace {

constexpr uint32_t kMinKernelVersion = 101;
constexpr uint32_t kMinRootfsVersion = 100;
constexpr uint32_t kTimerSlots = 20;
constexpr uint32_t kBlinkMs = 500;
constexpr uint16_t kBlinkRed = 0xF800;
constexpr uint16_t kBlinkWhite = 0xFFFF;
constexpr uint32_t kFullLevel = 255;
constexpr int32_t kMaxPages = 100;
constexpr int32_t kHistoryDepth = 100;
constexpr int32_t kHookSlots = 50;

void blink_until_shutdown() {
    bool white = false;
    while (!is_shutdown_requested()) {
        show_blink_colour(white ? kBlinkWhite : kBlinkRed);
        white = !white;
        os_sleep_ms(kBlinkMs);
    }
}

// The store's close calls back about every 100 ms while its last generation is written.
constexpr int kStoreCloseKicks = 100;
int g_store_close_kicks = 0;

// A last generation may take a while on slow flash: the watchdog is kept fed meanwhile, but
// for about ten seconds at most, so that flash that hangs for good still ends in the reset
// rather than in a dark panel for ever.
void kick_while_the_store_closes() {
    if (g_store_close_kicks++ < kStoreCloseKicks) watchdog_kick();
}

void close_settings_store() {
    settings_store_close(kick_while_the_store_closes);
}

// The teardown's steps in their order, up to the magic close. Until that close the watchdog
// still runs, so it is kicked after every step: however long the steps take together, no gap
// between kicks is longer than the longest step.
constexpr void (*kTeardownSteps[])() = {lcd_close, close_settings_store, buzzer_off, n2k_close};

void teardown() {
    std::printf("Shutdown...\n");
    watchdog_kick();
    for (void (*step)() : kTeardownSteps) {
        step();
        watchdog_kick();
    }
    watchdog_close();
    // No thread may outlive main: returning runs the destructors of what they use. These
    // joins come after the magic close, so that however long they take the board is not reset.
    ioboard_stop();
    console_stop();
    eeprom_stop();
}

}  // namespace

// The kernel version is tested first; the root file system is read only when it passes.
bool version_gate_passes() {
    if (kernel_version() < kMinKernelVersion) return false;
    return rootfs_version() >= kMinRootfsVersion;
}

void init_hardware() {
    watchdog_open();
    timer_init(kTimerSlots);
    keys_init();
    buzzer_off();
    settings_store_open();
    lcd_open();
    gfx_init();
    lcd_set_backlight(kFullLevel);
    lcd_set_aux_backlight(kFullLevel);
    gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT);
    gfx_clear(0x0000, GFX_TRANSPARENT);
}

namespace {

void init_pages() {
    page_manager_init(kMaxPages, kHistoryDepth, kHookSlots);
}
void hook_command_files() {
    fs_set_event_hook(on_event_signal);
}
void start_ioboard() {
    if (!ioboard_init()) std::printf("I/O Board Failed!!\n");
}

// Each step relies on those above it: the timer service (hardware) before anything registers a
// timer, the page manager before the live store adds its derived-value hooks, the settings
// record before the fault texts take its language and the network its NAME, and the fault sink
// before the network delivers its first fault report.
constexpr InitStep kInitSteps[] = {
    {"hardware", init_hardware},
    {"page manager", init_pages},
    {"command files", hook_command_files},
    {"live data", live_init},
    {"settings", settings_apply},
    {"economy sampling", settings_start_economy_timer},
    {"fault display", fault_display_init},
    {"I/O board", start_ioboard},
    {"network", n2k_setup},
    {"console", console_start},
    {"trip computer", trip_computer_start},
};

}  // namespace

std::span<const InitStep> init_steps() {
    return kInitSteps;
}

void init_system() {
    for (const InitStep& step : kInitSteps)
        step.run();
}

void print_banner_and_show_pages() {
    std::printf("%s %s - %s\n", "Jan 31 2020", "15:32:40", "QTX");
    watchdog_kick();
    pages_start();
}

namespace {
// Main thread only.
LoopStats g_loop;
}  // namespace

void main_loop_turn() {
    const uint64_t start = clock_us();
    watchdog_kick();
    console_drain();
    pace_wait_to_draw();
    page_frame_step();
    // gfx_present, in its two halves, so that the draw's time is known apart from the wait.
    gfx_compose(lcd_back_buffer());
    pace_drawn();
    lcd_flip();
    pace_flipped();
    poll_command_file();
    const uint64_t took = clock_us() - start;
    ++g_loop.turns;
    if (took > g_loop.longest_us) g_loop.longest_us = took;
    ++g_loop.histogram[loop_bucket(took)];
}

size_t loop_bucket(uint64_t turn_us) {
    size_t bucket = 0;
    while (bucket < std::size(LOOP_BUCKET_MS) && turn_us > LOOP_BUCKET_MS[bucket] * 1000ull)
        ++bucket;
    return bucket;
}

LoopStats main_loop_stats() {
    return g_loop;
}

int app_main() {
    // Output goes to a log or a pipe on the board; each line must leave when it is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!root_is_usable()) {
        std::printf("HELMDISPLAY_ROOT: %s is not a directory\n", root_dir());
        return 1;
    }
    if (setpriority(PRIO_PROCESS, 0, -1) != 0)
        std::printf("ERROR: Failed to set process priority!\n");
    crash_handler_install();
    signals_block_handled();
    signal_thread_start();

    PlatformInfo platform;
    platform_info(&platform);
    std::printf("Hardware: %s\nBootloader Version: %u\nKernel Version: %u\nRootFS Version: %u\n",
                platform_name(), bootloader_version(), kernel_version(), rootfs_version());
    uint32_t total = 0, free = 0;
    if (memory_info(&total, &free)) {
        std::printf("OS Memory: Total %u KB, Free %u KB\n", total >> 10, free >> 10);
    }
    os_thread_lock_init();

    if (!version_gate_passes()) {
        blink_until_shutdown();
    } else {
        eeprom_init();
        init_system();
        app_set_started();
        print_banner_and_show_pages();
        while (!is_shutdown_requested())
            main_loop_turn();
    }
    teardown();
    return get_exit_code();
}
