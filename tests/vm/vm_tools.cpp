// Small tools the kernel test VM runs next to the display, each on a real kernel device:
//   vm_tools fbsetup PANELS            virtual screen PANELS panels high (vfb starts with one)
//   vm_tools fbdump OUT                the visible panel (from the pan offset) as raw RGB565
//   vm_tools canup IF BITRATE          bit rate and start through libsocketcan
//   vm_tools candump IF SECONDS        every frame for SECONDS as "ID#DATA" lines
//   vm_tools cansend IF ID#DATA ...    frames, in order
//   vm_tools canflood IF ID SECONDS    sends frames with a counter as fast as the queue takes
//   vm_tools console TTY LINE          one line to a serial console, prints the answer
// Each prints one line on failure and exits 1.
#include <fcntl.h>
#include <libsocketcan.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <linux/fb.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int fail(const char* what) {
    std::printf("vm_tools: %s: %s\n", what, std::strerror(errno));
    return 1;
}

double now_s() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int fb_setup(int panels) {
    int fd = open("/dev/fb0", O_RDWR);
    if (fd < 0) return fail("/dev/fb0");
    fb_var_screeninfo v{};
    if (ioctl(fd, FBIOGET_VSCREENINFO, &v) != 0) return fail("FBIOGET_VSCREENINFO");
    v.yres_virtual = v.yres * static_cast<uint32_t>(panels);
    v.yoffset = 0;
    if (ioctl(fd, FBIOPUT_VSCREENINFO, &v) != 0) return fail("FBIOPUT_VSCREENINFO");
    if (ioctl(fd, FBIOGET_VSCREENINFO, &v) != 0) return fail("FBIOGET_VSCREENINFO");
    std::printf("fb0 %ux%u virtual %ux%u %u bpp\n", v.xres, v.yres, v.xres_virtual, v.yres_virtual,
                v.bits_per_pixel);
    close(fd);
    return 0;
}

int fb_dump(const char* out) {
    int fd = open("/dev/fb0", O_RDONLY);
    if (fd < 0) return fail("/dev/fb0");
    fb_var_screeninfo v{};
    fb_fix_screeninfo f{};
    if (ioctl(fd, FBIOGET_VSCREENINFO, &v) != 0 || ioctl(fd, FBIOGET_FSCREENINFO, &f) != 0)
        return fail("screen information");
    const size_t size = static_cast<size_t>(f.line_length) * v.yres_virtual;
    void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return fail("mmap");
    FILE* o = std::fopen(out, "wb");
    if (o == nullptr) return fail(out);
    const auto* base =
        static_cast<const uint8_t*>(map) + static_cast<size_t>(f.line_length) * v.yoffset;
    for (uint32_t y = 0; y < v.yres; ++y)
        std::fwrite(base + static_cast<size_t>(f.line_length) * y, 1, v.xres * 2u, o);
    std::fclose(o);
    std::printf("fb0 panel at y offset %u: %ux%u written to %s\n", v.yoffset, v.xres, v.yres, out);
    return 0;
}

int can_open(const char* name) {
    int s = socket(PF_CAN, SOCK_RAW, CAN_RAW);
    if (s < 0) return -1;
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = static_cast<int>(if_nametoindex(name));
    if (addr.can_ifindex == 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(s);
        return -1;
    }
    return s;
}

bool parse_frame(const char* text, can_frame* f) {
    *f = can_frame{};
    const char* hash = std::strchr(text, '#');
    if (hash == nullptr) return false;
    const size_t id_len = static_cast<size_t>(hash - text);
    f->can_id = static_cast<canid_t>(std::strtoul(std::string(text, id_len).c_str(), nullptr, 16));
    if (id_len > 3) f->can_id |= CAN_EFF_FLAG;
    const char* p = hash + 1;
    while (p[0] != '\0' && p[1] != '\0' && f->can_dlc < 8) {
        const char byte[3] = {p[0], p[1], '\0'};
        f->data[f->can_dlc++] = static_cast<uint8_t>(std::strtoul(byte, nullptr, 16));
        p += 2;
    }
    return true;
}

int can_up(const char* name, const char* bitrate) {
    can_do_stop(name);
    if (can_set_bitrate(name, static_cast<uint32_t>(std::atoi(bitrate))) != 0)
        return fail("bitrate");
    if (can_set_restart_ms(name, 100) != 0) return fail("restart time");
    if (can_do_start(name) != 0) return fail("start");
    std::printf("%s up at %s bit/s\n", name, bitrate);
    return 0;
}

int can_dump(const char* name, double seconds) {
    // Line by line, so that a dump ended by a signal keeps what it printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int s = can_open(name);
    if (s < 0) return fail(name);
    const double end = now_s() + seconds;
    for (;;) {
        const double left = end - now_s();
        if (left <= 0) break;
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        can_frame f{};
        if (read(s, &f, sizeof f) != static_cast<ssize_t>(sizeof f)) continue;
        if (f.can_id & CAN_ERR_FLAG) continue;
        std::printf((f.can_id & CAN_EFF_FLAG) ? "%08X#" : "%03X#", f.can_id & CAN_EFF_MASK);
        for (int i = 0; i < f.can_dlc; ++i)
            std::printf("%02X", f.data[i]);
        std::printf("\n");
    }
    close(s);
    return 0;
}

int can_send(const char* name, int count, char** frames) {
    int s = can_open(name);
    if (s < 0) return fail(name);
    for (int i = 0; i < count; ++i) {
        can_frame f{};
        if (!parse_frame(frames[i], &f)) {
            std::printf("vm_tools: not a frame: %s\n", frames[i]);
            return 1;
        }
        while (write(s, &f, sizeof f) != static_cast<ssize_t>(sizeof f)) {
            if (errno != ENOBUFS) return fail("send");
            usleep(1000);
        }
    }
    close(s);
    return 0;
}

// Frames carry a 32-bit counter so that the receiver can count what it lost.
int can_flood(const char* name, const char* id, double seconds) {
    int s = can_open(name);
    if (s < 0) return fail(name);
    can_frame f{};
    parse_frame((std::string(id) + "#").c_str(), &f);
    f.can_dlc = 8;
    uint32_t sent = 0;
    const double start = now_s();
    while (now_s() - start < seconds) {
        std::memcpy(f.data, &sent, sizeof sent);
        if (write(s, &f, sizeof f) == static_cast<ssize_t>(sizeof f)) {
            ++sent;
        } else {
            if (errno != ENOBUFS) return fail("send");
            usleep(200);
        }
    }
    std::printf("flood %s: %u frames in %.1f s\n", name, sent, now_s() - start);
    close(s);
    return 0;
}

int console(const char* tty, const char* line) {
    int fd = open(tty, O_RDWR | O_NOCTTY);
    if (fd < 0) return fail(tty);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    tcflush(fd, TCIOFLUSH);
    const std::string out = std::string(line) + "\r";
    if (write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return fail("write");
    // The answer ends when the line has been quiet for half a second.
    std::string answer;
    const double end = now_s() + 5;
    while (now_s() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, answer.empty() ? 1000 : 500) <= 0) {
            if (!answer.empty()) break;
            continue;
        }
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) answer.append(buf, static_cast<size_t>(n));
    }
    std::fputs(answer.c_str(), stdout);
    close(fd);
    return answer.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "fbsetup" && argc == 3) return fb_setup(std::atoi(argv[2]));
    if (cmd == "fbdump" && argc == 3) return fb_dump(argv[2]);
    if (cmd == "canup" && argc == 4) return can_up(argv[2], argv[3]);
    if (cmd == "candump" && argc == 4) return can_dump(argv[2], std::atof(argv[3]));
    if (cmd == "cansend" && argc >= 4) return can_send(argv[2], argc - 3, argv + 3);
    if (cmd == "canflood" && argc == 5) return can_flood(argv[2], argv[3], std::atof(argv[4]));
    if (cmd == "console" && argc == 4) return console(argv[2], argv[3]);
    std::printf(
        "usage: vm_tools fbsetup PANELS | fbdump OUT | canup IF BITRATE | candump IF S |"
        " cansend IF ID#DATA... | canflood IF ID S | console TTY LINE\n");
    return 2;
}
