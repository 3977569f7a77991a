// Small tools the kernel test VM runs next to the display, each on a real kernel device:
//   vm_tools fbsetup W H PANELS        a W x H panel, virtual screen PANELS panels high
//   vm_tools fbdump OUT                the visible panel (from the pan offset) as raw RGB565
//   vm_tools canup IF BITRATE          bit rate and start through libsocketcan
//   vm_tools candump IF SECONDS        every frame for SECONDS as "ID#DATA" lines
//   vm_tools canwait IF SECONDS ID...  every frame as candump prints it, until a frame of each
//                                      ID has been seen (exit 0) or SECONDS have passed (exit 1)
//   vm_tools cansend IF ID#DATA ...    frames, in order
//   vm_tools canflood IF ID SECONDS    sends frames with a counter as fast as the queue takes
//   vm_tools console TTY LINE [S]      one line to a serial console, prints the answer (waits
//                                      S seconds for it, 5 times VM_WAIT_SCALE when not given)
//   vm_tools stopondelete DIR NAME PID S  stops PID (SIGSTOP) the moment NAME is deleted from
//                                      DIR, or fails after S seconds
//   vm_tools touchscreen W H SYSFS FIFO  a touchscreen of W x H through uinput: prints its
//                                      event device once it is there, then carries out the
//                                      lines of FIFO ("down X Y" sets a finger down or moves
//                                      it, "up" lifts it) until SIGTERM
// and on the host, to compare the VM's panel with the simulated one:
//   vm_tools panel2raw PANELFILE OUT   the visible panel of a simulated panel file as raw RGB565
//   vm_tools raw2panel RAW W H OUT     a raw panel as a simulated panel file (for helmsim shot)
//   vm_tools compare A B               share of identical pixels of two raw panels of one size
// Each prints one line on failure and exits 1.
#include <fcntl.h>
#include <libsocketcan.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <linux/fb.h>
#include <linux/uinput.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/panel_file.h"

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

int fb_setup(uint32_t width, uint32_t height, uint32_t panels) {
    int fd = open("/dev/fb0", O_RDWR);
    if (fd < 0) return fail("/dev/fb0");
    fb_var_screeninfo v{};
    if (ioctl(fd, FBIOGET_VSCREENINFO, &v) != 0) return fail("FBIOGET_VSCREENINFO");
    std::printf("fb0 as loaded: %ux%u virtual %ux%u %u bpp\n", v.xres, v.yres, v.xres_virtual,
                v.yres_virtual, v.bits_per_pixel);
    // vfb's mode list has no 800 x 480: the panel's size is set here with the virtual height.
    v.xres = v.xres_virtual = width;
    v.yres = height;
    v.yres_virtual = height * panels;
    v.bits_per_pixel = 16;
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

void print_frame(const can_frame& f) {
    std::printf((f.can_id & CAN_EFF_FLAG) ? "%08X#" : "%03X#", f.can_id & CAN_EFF_MASK);
    for (int i = 0; i < f.can_dlc; ++i)
        std::printf("%02X", f.data[i]);
    std::printf("\n");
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
        print_frame(f);
    }
    close(s);
    return 0;
}

// The waits of the VM's checks are for events; their limits grow with the emulated CPU's
// measured slowness, which the checks pass on here.
double wait_scale() {
    const char* s = std::getenv("VM_WAIT_SCALE");
    const double scale = s != nullptr ? std::atof(s) : 1.0;
    return scale >= 1.0 ? scale : 1.0;
}

// Waits for the frames of the given identifiers (hex, as candump prints them), whatever else
// the bus carries meanwhile; a busy bus only makes the wait longer, never the check wrong.
int can_wait(const char* name, double seconds, int count, char** ids) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int s = can_open(name);
    if (s < 0) return fail(name);
    std::vector<std::string> missing(ids, ids + count);
    const double end = now_s() + seconds;
    while (!missing.empty()) {
        const double left = end - now_s();
        if (left <= 0) break;
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        can_frame f{};
        if (read(s, &f, sizeof f) != static_cast<ssize_t>(sizeof f)) continue;
        if (f.can_id & CAN_ERR_FLAG) continue;
        print_frame(f);
        char id[16];
        std::snprintf(id, sizeof id, (f.can_id & CAN_EFF_FLAG) ? "%08X" : "%03X",
                      f.can_id & CAN_EFF_MASK);
        for (size_t i = 0; i < missing.size(); ++i) {
            if (strcasecmp(missing[i].c_str(), id) == 0) {
                missing.erase(missing.begin() + static_cast<long>(i));
                break;
            }
        }
    }
    close(s);
    for (const std::string& id : missing)
        std::printf("vm_tools: no frame %s on %s in %.0f s\n", id.c_str(), name, seconds);
    return missing.empty() ? 0 : 1;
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

int console(const char* tty, const char* line, double seconds) {
    // Never blocking: a line whose other end stopped reading must fail the question within
    // its time, not hold the checks for ever.
    int fd = open(tty, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(tty);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL;
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    tcflush(fd, TCIOFLUSH);
    const double end = now_s() + seconds;
    const std::string out = std::string(line) + "\r";
    size_t sent = 0;
    while (sent < out.size()) {
        const ssize_t n = write(fd, out.data() + sent, out.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return fail("write");
        if (now_s() >= end) {
            std::printf("vm_tools: %s took no input for %.0f s\n", tty, seconds);
            return 1;
        }
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
    }
    // The answer ends when the line has been quiet for half a second.
    std::string answer;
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

// A shell that polls for the deletion would stop the process tens of milliseconds after it,
// under emulation far more; this stops it within the kernel's wake-up of one read.
int stop_on_delete(const char* dir, const char* name, int pid, double seconds) {
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, dir, IN_DELETE) < 0) return fail(dir);
    const double end = now_s() + seconds;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const double left = end - now_s();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left * 1000) + 1) < 0) break;
        if (p.revents == 0) continue;
        const ssize_t n = read(fd, buf, sizeof buf);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (e->len > 0 && std::strcmp(e->name, name) == 0) {
                if (kill(pid, SIGSTOP) != 0) return fail("SIGSTOP");
                std::printf("%s deleted from %s: process %d stopped\n", name, dir, pid);
                return 0;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    std::printf("vm_tools: %s was not deleted from %s in %.0f s\n", name, dir, seconds);
    return 1;
}

bool emit(int fd, uint16_t type, uint16_t code, int32_t value) {
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    return write(fd, &e, sizeof e) == static_cast<ssize_t>(sizeof e);
}

// The event device the kernel made for a uinput device: evdev names it in the input device's
// folder of sysfs (inputN/eventM), and devtmpfs makes /dev/input/eventM.
std::string event_device(const std::string& sysfs, const char* input_name) {
    const std::string folder = sysfs + "/class/input/" + input_name;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return "";
    std::string found;
    while (dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, "event", 5) == 0)
            found = std::string("/dev/input/") + e->d_name;
    }
    closedir(d);
    return found;
}

// A resistive panel as a board's touch controller reports it: absolute position in panel
// pixels, pressure, and BTN_TOUCH, what tslib's input module asks of a touchscreen. Panel
// pixels, so that the identity calibration fits.
int touchscreen(int32_t width, int32_t height, const char* sysfs, const char* fifo) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK);
    if (fd < 0) return fail("/dev/uinput");
    ioctl(fd, UI_SET_EVBIT, EV_KEY);
    ioctl(fd, UI_SET_KEYBIT, BTN_TOUCH);
    ioctl(fd, UI_SET_EVBIT, EV_ABS);
    ioctl(fd, UI_SET_PROPBIT, INPUT_PROP_DIRECT);
    const struct {
        uint16_t code;
        int32_t max;
    } axes[] = {{ABS_X, width - 1}, {ABS_Y, height - 1}, {ABS_PRESSURE, 255}};
    for (const auto& a : axes) {
        ioctl(fd, UI_SET_ABSBIT, a.code);
        uinput_abs_setup abs{};
        abs.code = a.code;
        abs.absinfo.maximum = a.max;
        if (ioctl(fd, UI_ABS_SETUP, &abs) != 0) return fail("UI_ABS_SETUP");
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    std::snprintf(setup.name, sizeof setup.name, "vm touchscreen");
    if (ioctl(fd, UI_DEV_SETUP, &setup) != 0) return fail("UI_DEV_SETUP");
    if (ioctl(fd, UI_DEV_CREATE) != 0) return fail("UI_DEV_CREATE");
    char input_name[64] = {};
    if (ioctl(fd, UI_GET_SYSNAME(sizeof input_name), input_name) < 0) return fail("UI_GET_SYSNAME");
    // evdev binds the new device at once; the node follows it from devtmpfs, later the busier
    // the machine.
    std::string device;
    const int tries = static_cast<int>(500 * wait_scale());
    for (int i = 0; i < tries && (device.empty() || access(device.c_str(), R_OK) != 0); ++i) {
        device = event_device(sysfs, input_name);
        usleep(10000);
    }
    if (device.empty() || access(device.c_str(), R_OK) != 0) {
        std::printf("vm_tools: no event device for %s\n", input_name);
        return 1;
    }
    std::printf("touchscreen %s\n", device.c_str());
    // Read and write: the FIFO then never reaches its end when a writer closes it.
    FILE* in = std::fopen(fifo, "r+");
    if (in == nullptr) return fail(fifo);
    char line[128];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        int x = 0, y = 0;
        bool ok = false;
        if (std::sscanf(line, "down %d %d", &x, &y) == 2) {
            ok = emit(fd, EV_ABS, ABS_X, x) && emit(fd, EV_ABS, ABS_Y, y) &&
                 emit(fd, EV_ABS, ABS_PRESSURE, 255) && emit(fd, EV_KEY, BTN_TOUCH, 1) &&
                 emit(fd, EV_SYN, SYN_REPORT, 0);
        } else if (std::strncmp(line, "up", 2) == 0) {
            ok = emit(fd, EV_ABS, ABS_PRESSURE, 0) && emit(fd, EV_KEY, BTN_TOUCH, 0) &&
                 emit(fd, EV_SYN, SYN_REPORT, 0);
        } else {
            std::printf("vm_tools: touchscreen: not a touch: %s", line);
            continue;
        }
        std::printf("touch %s%s", ok ? "" : "FAILED ", line);
    }
    return 0;
}

std::vector<uint8_t> read_all(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool write_all(const char* path, const void* data, size_t size) {
    FILE* o = std::fopen(path, "wb");
    if (o == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, o) == size;
    return std::fclose(o) == 0 && ok;
}

int panel_to_raw(const char* panel, const char* out) {
    const std::vector<uint8_t> file = read_all(panel);
    PanelFileHeader h{};
    if (file.size() < sizeof h) return fail(panel);
    std::memcpy(&h, file.data(), sizeof h);
    if (!panel_file_header_ok(h, file.size())) {
        std::printf("vm_tools: %s is not a panel file\n", panel);
        return 1;
    }
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < h.yres; ++y) {
        const size_t at = PANEL_FILE_PIXELS_OFFSET +
                          static_cast<size_t>(h.line_length) * (h.yoffset + y) + h.xoffset * 2u;
        raw.insert(raw.end(), file.begin() + static_cast<long>(at),
                   file.begin() + static_cast<long>(at + h.xres * 2u));
    }
    return write_all(out, raw.data(), raw.size()) ? 0 : fail(out);
}

int raw_to_panel(const char* raw_path, uint32_t w, uint32_t h, const char* out) {
    const std::vector<uint8_t> raw = read_all(raw_path);
    if (raw.size() != static_cast<size_t>(w) * h * 2u) {
        std::printf("vm_tools: %s is not a %ux%u panel\n", raw_path, w, h);
        return 1;
    }
    PanelFileHeader hdr{};
    std::memcpy(hdr.magic, PANEL_FILE_MAGIC, sizeof hdr.magic);
    hdr.pixels_offset = PANEL_FILE_PIXELS_OFFSET;
    hdr.xres = hdr.xres_virtual = w;
    hdr.yres = h;
    hdr.yres_virtual = h * PANEL_FILE_BUFFERS;
    hdr.bits_per_pixel = 16;
    hdr.line_length = w * 2u;
    hdr.refresh_hz = PANEL_FILE_REFRESH_HZ;
    std::vector<uint8_t> file(PANEL_FILE_PIXELS_OFFSET + raw.size() * PANEL_FILE_BUFFERS, 0);
    std::memcpy(file.data(), &hdr, sizeof hdr);
    std::memcpy(file.data() + PANEL_FILE_PIXELS_OFFSET, raw.data(), raw.size());
    return write_all(out, file.data(), file.size()) ? 0 : fail(out);
}

int compare(const char* a_path, const char* b_path) {
    const std::vector<uint8_t> a = read_all(a_path), b = read_all(b_path);
    if (a.empty() || a.size() != b.size()) {
        std::printf("vm_tools: %s and %s differ in size\n", a_path, b_path);
        return 1;
    }
    size_t same = 0;
    for (size_t i = 0; i + 1 < a.size(); i += 2)
        same += a[i] == b[i] && a[i + 1] == b[i + 1];
    std::printf("%.1f\n", 100.0 * static_cast<double>(same) / static_cast<double>(a.size() / 2));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "fbsetup" && argc == 5)
        return fb_setup(static_cast<uint32_t>(std::atoi(argv[2])),
                        static_cast<uint32_t>(std::atoi(argv[3])),
                        static_cast<uint32_t>(std::atoi(argv[4])));
    if (cmd == "fbdump" && argc == 3) return fb_dump(argv[2]);
    if (cmd == "canup" && argc == 4) return can_up(argv[2], argv[3]);
    if (cmd == "candump" && argc == 4) return can_dump(argv[2], std::atof(argv[3]));
    if (cmd == "canwait" && argc >= 5)
        return can_wait(argv[2], std::atof(argv[3]), argc - 4, argv + 4);
    if (cmd == "cansend" && argc >= 4) return can_send(argv[2], argc - 3, argv + 3);
    if (cmd == "canflood" && argc == 5) return can_flood(argv[2], argv[3], std::atof(argv[4]));
    if (cmd == "console" && (argc == 4 || argc == 5))
        return console(argv[2], argv[3], argc == 5 ? std::atof(argv[4]) : 5 * wait_scale());
    if (cmd == "stopondelete" && argc == 6)
        return stop_on_delete(argv[2], argv[3], std::atoi(argv[4]), std::atof(argv[5]));
    if (cmd == "touchscreen" && argc == 6)
        return touchscreen(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5]);
    if (cmd == "panel2raw" && argc == 4) return panel_to_raw(argv[2], argv[3]);
    if (cmd == "raw2panel" && argc == 6)
        return raw_to_panel(argv[2], static_cast<uint32_t>(std::atoi(argv[3])),
                            static_cast<uint32_t>(std::atoi(argv[4])), argv[5]);
    if (cmd == "compare" && argc == 4) return compare(argv[2], argv[3]);
    std::printf(
        "usage: vm_tools fbsetup W H PANELS | fbdump OUT | canup IF BITRATE | candump IF S |"
        " canwait IF S ID... |"
        " cansend IF ID#DATA... | canflood IF ID S | console TTY LINE [S] | panel2raw PANEL OUT |"
        " raw2panel RAW W H OUT | compare A B\n");
    return 2;
}
