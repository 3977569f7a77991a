// The real framebuffer: a character device answering the fbdev requests.
#include <sys/ioctl.h>
#include <sys/mman.h>

#include <cstdint>

#include "display/fb.h"

namespace {

int get_var(FbPanel* panel, fb_var_screeninfo* var) {
    return ioctl(panel->fd, FBIOGET_VSCREENINFO, var);
}

void* map(FbPanel* panel, size_t size) {
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, panel->fd, 0);
    return base == MAP_FAILED ? nullptr : base;
}

int pan(FbPanel* panel, const fb_var_screeninfo* var) {
    // The request takes a writable structure; the driver may round the offsets into it.
    fb_var_screeninfo copy = *var;
    return ioctl(panel->fd, FBIOPAN_DISPLAY, &copy);
}

int wait_vsync(FbPanel* panel) {
    uint32_t screen = 0;
    return ioctl(panel->fd, FBIO_WAITFORVSYNC, &screen);
}

void detach(FbPanel*) {}

constexpr FbOps kLinuxOps = {get_var, map, pan, wait_vsync, detach};

}  // namespace

bool fb_linux_attach(FbPanel* panel) {
    panel->ops = &kLinuxOps;
    panel->seam = nullptr;
    return true;
}
