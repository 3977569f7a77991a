/*
 * Makes the file that stands in for the panel and reads back what is shown on it. The creator
 * writes a header followed by zeroed pixels; the readers either map the file and copy out the
 * window that the pan offsets select, or fetch just the header for its frame counter. Waiting for
 * frames is polling that counter. The file is shared with a display that may be writing it, so the
 * offsets and the counter of a picture are loaded atomically from the live mapping, while the
 * geometry comes from a checked copy.
 */
#include "sim/panel/panel_sim.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "display/panel_file.h"

namespace {

// Closes the descriptor and unmaps whatever was mapped when it goes.
struct MappedFile {
    int fd = -1;
    void* base = nullptr;
    size_t size = 0;
    ~MappedFile() {
        if (base != nullptr) munmap(base, size);
        if (fd >= 0) close(fd);
    }
};

// atomic_ref takes a non-const object, hence the cast; only a load follows, so a read-only mapping
// will do. Acquire keeps the pixel reads that come later from moving ahead of it.
uint32_t load(const uint32_t& field) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(field)).load(std::memory_order_acquire);
}

}  // namespace

bool panel_sim_create(const char* path, uint32_t xres, uint32_t yres) {
    if (xres == 0 || yres == 0 || xres > PANEL_FILE_MAX_SIDE ||
        yres * PANEL_FILE_BUFFERS > PANEL_FILE_MAX_SIDE) {
        std::fprintf(stderr, "helmsim: no panel of %u x %u\n", xres, yres);
        return false;
    }
    // Zeroed first, so the pan offsets and the frame counter start at 0.
    PanelFileHeader h{};
    std::memcpy(h.magic, PANEL_FILE_MAGIC, sizeof h.magic);
    h.pixels_offset = PANEL_FILE_PIXELS_OFFSET;
    h.xres = xres;
    h.yres = yres;
    h.xres_virtual = xres;
    h.yres_virtual = yres * PANEL_FILE_BUFFERS;
    h.bits_per_pixel = 16;
    // Two bytes per RGB565 pixel and no padding: 800 pixels make a line of 1600 bytes.
    h.line_length = xres * 2;
    h.refresh_hz = PANEL_FILE_REFRESH_HZ;

    MappedFile f;
    f.fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const off_t total = static_cast<off_t>(PANEL_FILE_PIXELS_OFFSET + panel_file_pixel_bytes(h));
    // ftruncate leaves the pixel memory zero: black in RGB565.
    if (f.fd < 0 || ftruncate(f.fd, total) != 0 || pwrite(f.fd, &h, sizeof h, 0) != sizeof h) {
        std::fprintf(stderr, "helmsim: cannot make the panel file %s (%s)\n", path,
                     std::strerror(errno));
        return false;
    }
    return true;
}

bool panel_sim_read(const char* path, PanelPicture* out) {
    MappedFile f;
    f.fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (f.fd < 0 || fstat(f.fd, &st) != 0) {
        std::fprintf(stderr, "helmsim: cannot open the panel file %s (%s)\n", path,
                     std::strerror(errno));
        return false;
    }
    const uint64_t file_size = static_cast<uint64_t>(st.st_size);
    PanelFileHeader h{};
    // A file shorter than the header is not mapped, so the copy below never reads past its end;
    // base stays null and the file is refused.
    if (file_size >= sizeof h) {
        f.size = static_cast<size_t>(file_size);
        f.base = mmap(nullptr, f.size, PROT_READ, MAP_SHARED, f.fd, 0);
        // MAP_FAILED is not a null pointer; without this the destructor would try to unmap it.
        if (f.base == MAP_FAILED) f.base = nullptr;
    }
    if (f.base != nullptr) std::memcpy(&h, f.base, sizeof h);
    if (f.base == nullptr || !panel_file_header_ok(h, file_size)) {
        std::fprintf(stderr, "helmsim: %s is not a panel file\n", path);
        return false;
    }
    const auto* live = static_cast<const PanelFileHeader*>(f.base);
    const uint32_t xoffset = load(live->xoffset);
    const uint32_t yoffset = load(live->yoffset);
    // Added in 64 bits, because a 32-bit sum could wrap and pass: 0xFFFFFFFF + 800 would come out
    // as 799.
    if (static_cast<uint64_t>(xoffset) + h.xres > h.xres_virtual ||
        static_cast<uint64_t>(yoffset) + h.yres > h.yres_virtual) {
        std::fprintf(stderr, "helmsim: %s is panned outside its virtual screen\n", path);
        return false;
    }
    out->width = h.xres;
    out->height = h.yres;
    out->xoffset = xoffset;
    out->yoffset = yoffset;
    out->frames = load(live->frames);
    out->pixels.resize(static_cast<size_t>(h.xres) * h.yres);
    const auto* pixels = static_cast<const uint8_t*>(f.base) + PANEL_FILE_PIXELS_OFFSET;
    for (uint32_t y = 0; y < h.yres; ++y) {
        // With lines of 1600 bytes, yoffset 480 and xoffset 0, the first row starts 768000 bytes
        // into the pixels.
        const uint8_t* row = pixels + static_cast<size_t>(yoffset + y) * h.line_length +
                             static_cast<size_t>(xoffset) * 2;
        std::memcpy(&out->pixels[static_cast<size_t>(y) * h.xres], row,
                    static_cast<size_t>(h.xres) * 2);
    }
    return true;
}

bool panel_sim_frames(const char* path, uint32_t* frames) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    PanelFileHeader h{};
    const bool ok = pread(fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) &&
                    std::memcmp(h.magic, PANEL_FILE_MAGIC, sizeof h.magic) == 0;
    close(fd);
    if (ok) *frames = h.frames;
    return ok;
}

bool panel_sim_wait_frames(const char* path, uint32_t count, int timeout_ms) {
    uint32_t first = 0, now = 0;
    if (!panel_sim_frames(path, &first)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The unsigned difference survives a wrap of the counter: from 0xFFFFFFFF to 1 is 2 frames.
    // The count is tested before the deadline, so frames that arrived in time win over a timeout.
    while (panel_sim_frames(path, &now) && now - first < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return now - first >= count;
}
