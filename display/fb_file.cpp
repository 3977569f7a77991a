// The simulated panel: a regular file in the layout of display/panel_file.h. The pixel memory
// is mapped straight from the file; the pan offset and the frame counter live in the mapped
// header, where helmsim reads them while the display runs.
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "display/fb.h"
#include "display/panel_file.h"

namespace {

// The seam pointer is a shared mapping of the file's header.
PanelFileHeader* header_of(FbPanel* panel) {
    return static_cast<PanelFileHeader*>(panel->seam);
}

uint32_t load(uint32_t& field) {
    return std::atomic_ref<uint32_t>(field).load(std::memory_order_acquire);
}

void store(uint32_t& field, uint32_t value) {
    std::atomic_ref<uint32_t>(field).store(value, std::memory_order_release);
}

// The geometry fields are written once, when the file is made; only the pan offsets and the
// frame counter change while the display runs.
PanelFileHeader snapshot(FbPanel* panel) {
    PanelFileHeader h;
    std::memcpy(&h, header_of(panel), sizeof h);
    h.xoffset = load(header_of(panel)->xoffset);
    h.yoffset = load(header_of(panel)->yoffset);
    return h;
}

uint64_t file_size(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

int get_var(FbPanel* panel, fb_var_screeninfo* var) {
    const PanelFileHeader h = snapshot(panel);
    if (!panel_file_header_ok(h, file_size(panel->fd))) {
        errno = EINVAL;
        return -1;
    }
    std::memset(var, 0, sizeof *var);
    var->xres = h.xres;
    var->yres = h.yres;
    var->xres_virtual = h.xres_virtual;
    var->yres_virtual = h.yres_virtual;
    var->xoffset = h.xoffset;
    var->yoffset = h.yoffset;
    var->bits_per_pixel = h.bits_per_pixel;
    var->red = {11, 5, 0};
    var->green = {5, 6, 0};
    var->blue = {0, 5, 0};
    return 0;
}

void* map(FbPanel* panel, size_t size) {
    const PanelFileHeader h = snapshot(panel);
    const uint64_t have = file_size(panel->fd);
    // Pages of a shared file mapping beyond the end of the file fault on first touch.
    if (!panel_file_header_ok(h, have) || size > have - PANEL_FILE_PIXELS_OFFSET) {
        errno = EINVAL;
        return nullptr;
    }
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, panel->fd,
                      PANEL_FILE_PIXELS_OFFSET);
    return base == MAP_FAILED ? nullptr : base;
}

int pan(FbPanel* panel, const fb_var_screeninfo* var) {
    PanelFileHeader* hdr = header_of(panel);
    const uint64_t right = static_cast<uint64_t>(var->xoffset) + hdr->xres;
    const uint64_t bottom = static_cast<uint64_t>(var->yoffset) + hdr->yres;
    if (right > hdr->xres_virtual || bottom > hdr->yres_virtual) {
        errno = EINVAL;
        return -1;
    }
    store(hdr->xoffset, var->xoffset);
    store(hdr->yoffset, var->yoffset);
    std::atomic_ref<uint32_t>(hdr->frames).fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

int wait_vsync(FbPanel* panel) {
    uint32_t hz = header_of(panel)->refresh_hz;
    if (hz == 0 || hz > 1000) hz = PANEL_FILE_REFRESH_HZ;
    fb_sleep_to_next_refresh(hz);
    return 0;
}

void detach(FbPanel* panel) {
    if (panel->seam != nullptr) munmap(panel->seam, sizeof(PanelFileHeader));
    panel->seam = nullptr;
}

constexpr FbOps kFileOps = {get_var, map, pan, wait_vsync, detach};

}  // namespace

bool fb_file_attach(FbPanel* panel) {
    PanelFileHeader h;
    if (file_size(panel->fd) < sizeof h) {
        errno = ENODEV;
        return false;
    }
    void* base = mmap(nullptr, sizeof h, PROT_READ | PROT_WRITE, MAP_SHARED, panel->fd, 0);
    if (base == MAP_FAILED) return false;
    std::memcpy(&h, base, sizeof h);
    if (std::memcmp(h.magic, PANEL_FILE_MAGIC, sizeof h.magic) != 0) {
        munmap(base, sizeof h);
        errno = ENODEV;
        return false;
    }
    panel->ops = &kFileOps;
    panel->seam = base;
    return true;
}
