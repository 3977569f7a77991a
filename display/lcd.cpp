#include "display/lcd.h"
#include "display/touch.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "display/fb.h"
#include "os/root.h"
#include "platform/identity.h"

namespace {

struct Lcd {
    FbPanel panel;
    // Read without the lock by lcd_flip's first test; written only under it.
    std::atomic<int> fd{-1};
    fb_var_screeninfo var{};
    uint8_t* map_base = nullptr;
    size_t map_size = 0;
    uint16_t* buffer[LCD_BUFFERS] = {};
    size_t buffer_pixels = 0;  // xres x yres
    int next = 0;
    bool vsync_reported = false;
    uint64_t last_flip_ns = 0;
    std::atomic<uint32_t> frames{0};
    std::mutex lock;
    int32_t width = 0;
    int32_t height = 0;
};

Lcd g_lcd;

constexpr uint64_t kRefreshNs = 1000000000ull / LCD_REFRESH_HZ;

uint64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

// The settings writer, the signal thread and the EEPROM worker already run: exit() would run
// the destructors of state they are using (and wait for ever on a condition variable one of
// them waits on), so the process ends without them.
[[noreturn]] void fail(const char* format) {
    std::printf(format, std::strerror(errno));
    std::fflush(nullptr);
    _exit(-1);
}

// The compositor writes width x height pixels into each buffer and the buffers lie one above
// the other, so the mapping must hold three panels of at least the drawing size. A driver (or
// a panel file) that reports less would have us write past the end of the mapping.
bool geometry_fits(const fb_var_screeninfo& var, uint64_t map_size, const PlatformInfo& info) {
    const uint64_t panel_bytes = static_cast<uint64_t>(var.xres) * var.yres * 2u;
    return panel_bytes > 0 && map_size >= LCD_BUFFERS * panel_bytes && map_size <= SIZE_MAX &&
           info.width >= 0 && info.height >= 0 && static_cast<uint32_t>(info.width) <= var.xres &&
           static_cast<uint32_t>(info.height) <= var.yres;
}

void pan_to(int index) {
    g_lcd.var.xoffset = 0;
    g_lcd.var.yoffset = static_cast<uint32_t>(index) * g_lcd.var.yres;
    if (fb_pan(&g_lcd.panel, &g_lcd.var) != 0) std::puts("FBIOPAN_DISPLAY: failed!!");
}

}  // namespace

void lcd_open() {
    lcd_close();
    char path[320];
    if (!root_path("/dev/fb0", path, sizeof path)) errno = ENAMETOOLONG;
    if (path[0] == '\0' || !fb_open(&g_lcd.panel, path)) {
        fail("LCD: Failed to open framebuffer device /dev/fb0 (%s)\n");
    }
    g_lcd.var = fb_var_screeninfo{};
    if (fb_get_var(&g_lcd.panel, &g_lcd.var) != 0) {
        std::printf("LCD: FBIOGET_VSCREENINFO failed (%s)\n", std::strerror(errno));
    }
    g_lcd.var.yoffset = 0;
    fb_pan(&g_lcd.panel, &g_lcd.var);

    const fb_var_screeninfo& var = g_lcd.var;
    const uint64_t map_size =
        static_cast<uint64_t>(var.xres_virtual) * var.yres_virtual * (var.bits_per_pixel >> 3);
    PlatformInfo info{};
    platform_info(&info);
    errno = 0;
    void* base = nullptr;
    if (geometry_fits(var, map_size, info)) {
        base = fb_map(&g_lcd.panel, static_cast<size_t>(map_size));
    } else {
        errno = EINVAL;
    }
    if (base == nullptr) fail("LCD: Could not mmap() framebuffer /dev/fb0 (%s)\n");

    g_lcd.map_base = static_cast<uint8_t*>(base);
    g_lcd.map_size = static_cast<size_t>(map_size);
    g_lcd.buffer_pixels = static_cast<size_t>(var.xres) * var.yres;
    for (int k = 0; k < LCD_BUFFERS; ++k) {
        g_lcd.buffer[k] = reinterpret_cast<uint16_t*>(g_lcd.map_base) + k * g_lcd.buffer_pixels;
    }
    g_lcd.next = 0;
    g_lcd.vsync_reported = false;
    g_lcd.width = info.width;
    g_lcd.height = info.height;
    g_lcd.fd.store(g_lcd.panel.fd);

    lcd_restore_backlight();
    if (info.touch != 0) touch_open();
}

uint16_t* lcd_back_buffer() {
    return g_lcd.buffer[g_lcd.next];
}

void lcd_flip() {
    if (g_lcd.fd.load() == -1) return;
    std::lock_guard<std::mutex> hold(g_lcd.lock);
    if (g_lcd.fd.load() == -1) return;
    // A driver without the vertical-blank wait (the kernel's virtual framebuffer has none) would
    // let the main loop spin and print once per frame: say it once and keep the panel's pace.
    if (fb_wait_vsync(&g_lcd.panel) == -1) {
        if (!g_lcd.vsync_reported) std::puts("FBIO_WAITFORVSYNC: failed!!");
        g_lcd.vsync_reported = true;
        fb_sleep_to_next_refresh(LCD_REFRESH_HZ);
    } else if (monotonic_ns() - g_lcd.last_flip_ns < kRefreshNs / 2) {
        // A real vertical blank comes a whole period after the last one; a driver that answers
        // at once without one (DRM emulation without vblank) gets the panel's pace by the clock.
        fb_sleep_to_next_refresh(LCD_REFRESH_HZ);
    }
    g_lcd.last_flip_ns = monotonic_ns();
    const int shown = g_lcd.next;
    g_lcd.next = (g_lcd.next + 1) % LCD_BUFFERS;
    pan_to(shown);
    g_lcd.frames.fetch_add(1, std::memory_order_relaxed);
}

uint32_t lcd_frames() {
    return g_lcd.frames.load(std::memory_order_relaxed);
}

void lcd_close() {
    if (g_lcd.fd.load() == -1) return;
    std::lock_guard<std::mutex> hold(g_lcd.lock);
    if (g_lcd.fd.load() == -1) return;
    pan_to(0);
    std::memset(g_lcd.buffer[0], 0, g_lcd.buffer_pixels * sizeof(uint16_t));
    fb_unmap(g_lcd.map_base, g_lcd.map_size);
    fb_close(&g_lcd.panel);
    g_lcd.map_base = nullptr;
    g_lcd.map_size = 0;
    for (uint16_t*& b : g_lcd.buffer)
        b = nullptr;
    g_lcd.fd.store(-1);
}

int32_t lcd_width() {
    return g_lcd.width;
}

int32_t lcd_height() {
    return g_lcd.height;
}
