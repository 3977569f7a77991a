// The version gate's blink screen: the framebuffer filled directly, without the graphics layer,
// which is never started on this path.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/startup.h"
#include "display/fb.h"
#include "os/root.h"

void show_blink_colour(uint16_t colour) {
    char path[320];
    if (!root_path("/dev/fb0", path, sizeof path)) return;
    FbPanel panel;
    if (!fb_open(&panel, path)) return;
    fb_var_screeninfo var{};
    fb_get_var(&panel, &var);
    const uint64_t pixels = static_cast<uint64_t>(var.xres) * var.yres;
    const uint64_t size = pixels * (var.bits_per_pixel / 8);
    void* base = size > 0 && size <= SIZE_MAX ? fb_map(&panel, static_cast<size_t>(size)) : nullptr;
    if (base == nullptr) {
        fb_close(&panel);
        return;
    }
    if (var.yoffset != 0) {
        var.yoffset = 0;
        fb_pan(&panel, &var);
    }
    // A panel of fewer than 16 bits per pixel maps less than one 16-bit word per pixel: the fill
    // stops at the end of the mapping.
    uint16_t* first = static_cast<uint16_t*>(base);
    std::fill(first, first + std::min<uint64_t>(pixels, size / 2), colour);
    fb_unmap(base, static_cast<size_t>(size));
    fb_close(&panel);
}
