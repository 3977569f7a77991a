// lcdflood COLOUR: fills the visible framebuffer with one RGB565 colour and exits.
//
// A stand-alone service tool: it shares no code with helmdisplay. It keeps its own copy of the
// two rules it needs from the display's simulation: with HELMDISPLAY_ROOT set, /dev/fb0 lies
// below that directory, and a regular file there is a simulated panel (a 64-byte header of
// little-endian words, then the pixel memory at the offset the header gives).
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kDevice = "/dev/fb0";

std::string device_path() {
    const char* root = std::getenv("HELMDISPLAY_ROOT");
    std::string dir = root != nullptr ? root : "";
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir + kDevice;
}

uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Visible size and where the pixel memory starts in the mapped object.
struct Screen {
    uint32_t xres = 0, yres = 0;
    off_t pixels = 0;
};

// The panel file's header: magic "HDPANEL1", then words: pixels offset, xres, yres, ...
bool panel_file_screen(int fd, Screen* s) {
    uint8_t h[20];
    if (pread(fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) ||
        std::memcmp(h, "HDPANEL1", 8) != 0) {
        errno = EINVAL;
        return false;
    }
    s->pixels = static_cast<off_t>(le32(h + 8));
    s->xres = le32(h + 12);
    s->yres = le32(h + 16);
    return true;
}

bool device_screen(int fd, Screen* s) {
    fb_var_screeninfo var{};
    if (ioctl(fd, FBIOGET_VSCREENINFO, &var) != 0) return false;
    s->xres = var.xres;
    s->yres = var.yres;
    return true;
}

void fill(void* base, size_t bytes, uint16_t colour) {
    auto* p = static_cast<uint8_t*>(base);
    size_t n = bytes & ~static_cast<size_t>(1);
    // Single 16-bit stores up to a word boundary and after the last whole word.
    if ((reinterpret_cast<uintptr_t>(p) & 3) != 0 && n >= 2) {
        *reinterpret_cast<volatile uint16_t*>(p) = colour;
        p += 2;
        n -= 2;
    }
    const uint32_t pair = uint32_t{colour} << 16 | colour;
    auto* words = reinterpret_cast<volatile uint32_t*>(p);
    for (size_t i = 0; i < n / 4; ++i)
        words[i] = pair;
    if ((n & 2) != 0)
        *reinterpret_cast<volatile uint16_t*>(p + (n & ~static_cast<size_t>(3))) = colour;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("Usage: lcdflood RGB_16_HEX\n");
        return 0;
    }
    const auto colour = static_cast<uint16_t>(std::strtoul(argv[1], nullptr, 16) & 0xFFFF);
    const std::string path = device_path();
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) {
        std::printf("LCD: Failed to open framebuffer device %s (%s)\n", kDevice,
                    std::strerror(errno));
        return -1;
    }
    struct stat st {};
    Screen screen;
    const bool simulated = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!(simulated ? panel_file_screen(fd, &screen) : device_screen(fd, &screen))) {
        // Without the screen size there is nothing sensible to map.
        std::printf("LCD: Could not read the screen information of %s (%s)\n", kDevice,
                    std::strerror(errno));
        close(fd);
        return -1;
    }
    const size_t size = static_cast<size_t>(screen.xres) * screen.yres * 2;
    errno = 0;
    void* map = mmap(nullptr, size + static_cast<size_t>(screen.pixels), PROT_READ | PROT_WRITE,
                     MAP_SHARED, fd, 0);
    if (map == MAP_FAILED || size == 0 ||
        (simulated &&
         size + static_cast<size_t>(screen.pixels) > static_cast<size_t>(st.st_size))) {
        if (errno == 0) errno = EINVAL;
        std::printf("LCD: Could not mmap() framebuffer %s (%s)\n", kDevice, std::strerror(errno));
        if (map != MAP_FAILED) munmap(map, size + static_cast<size_t>(screen.pixels));
        close(fd);
        return -1;
    }
    fill(static_cast<uint8_t*>(map) + screen.pixels, size, colour);
    munmap(map, size + static_cast<size_t>(screen.pixels));
    close(fd);
    return 0;
}
