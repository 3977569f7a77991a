// Bus to pixel, on the real program: helmdisplay under "helmsim run" on page 21, a frame with a
// new engine speed written to the simulated bus at a random moment, and the panel file watched
// for the refresh whose picture shows it. The figure is the refreshes (pans of the panel) from
// the write to that one, and the milliseconds; each sample waits for the picture to settle
// before the next write, at a random point of the refresh period.
//
// Two buses: the display alone with the bench, and the cruise boat without its engine module
// (its other nodes' traffic around the bench's frames). Both panels. HELMSIM_DISPLAY names
// another display program (an older build, say); HELM_LATENCY_SAMPLES the samples per run.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "can/can_io.h"
#include "can/simbus.h"
#include "display/panel_file.h"
#include "n2k/mq2k_id.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string self_dir() {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string path = n > 0 ? std::string(exe, static_cast<size_t>(n)) : "";
    return path.substr(0, path.rfind('/'));
}

int run(const std::string& command) {
    return std::system(command.c_str());
}

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The panel file, mapped as helmsim maps it.
struct Panel {
    const uint8_t* base = nullptr;
    size_t size = 0;
    const PanelFileHeader* header() const { return reinterpret_cast<const PanelFileHeader*>(base); }
    uint32_t frames() const {
        return std::atomic_ref<const uint32_t>(header()->frames).load(std::memory_order_acquire);
    }
    // The visible picture, row after row.
    std::vector<uint16_t> picture() const {
        const PanelFileHeader& h = *header();
        const uint32_t y0 =
            std::atomic_ref<const uint32_t>(h.yoffset).load(std::memory_order_acquire);
        std::vector<uint16_t> out(static_cast<size_t>(h.xres) * h.yres);
        for (uint32_t y = 0; y < h.yres; ++y) {
            std::memcpy(&out[static_cast<size_t>(y) * h.xres],
                        base + PANEL_FILE_PIXELS_OFFSET + (y0 + y) * size_t{h.line_length},
                        h.xres * 2u);
        }
        return out;
    }
};

bool map_panel(const std::string& path, Panel* p) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    fstat(fd, &st);
    void* base = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (base == MAP_FAILED) return false;
    p->base = static_cast<const uint8_t*>(base);
    p->size = static_cast<size_t>(st.st_size);
    return panel_file_header_ok(*p->header(), p->size);
}

// The next pan after frames `after`, within a second; the picture it shows.
bool next_picture(const Panel& p, uint32_t after, uint32_t* frames, std::vector<uint16_t>* pic) {
    const auto start = Clock::now();
    while (ms_since(start) < 1000) {
        const uint32_t f = p.frames();
        if (f != after) {
            *frames = f;
            *pic = p.picture();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

// Waits until three pans in a row show the same picture; that picture.
bool settled(const Panel& p, std::vector<uint16_t>* pic, uint32_t* frames) {
    std::vector<uint16_t> last = p.picture();
    uint32_t f = p.frames();
    int same = 0;
    for (int i = 0; i < 600 && same < 3; ++i) {
        std::vector<uint16_t> now;
        if (!next_picture(p, f, &f, &now)) return false;
        same = now == last ? same + 1 : 0;
        last = std::move(now);
    }
    *pic = std::move(last);
    *frames = f;
    return same >= 3;
}

void write_speed(int fd, uint32_t rpm) {
    CanFrame f{};
    f.extended = 1;
    f.length = 8;
    f.id = mq2k_id_encode({2, 127488, 0x20, 255});
    const uint32_t raw = rpm * 4;
    // Trim not available: only the engine speed changes on the page.
    const uint8_t d[8] = {
        0, static_cast<uint8_t>(raw), static_cast<uint8_t>(raw >> 8), 0xFF, 0xFF, 0x7F, 0xFF, 0xFF};
    std::memcpy(f.data, d, 8);
    can_io_write(fd, f);
}

struct Run {
    const char* name;
    int product;
    const char* absent;  // nodes of the cruise boat left off the bus
};

struct Result {
    std::vector<uint32_t> refreshes;
    std::vector<double> ms;
};

bool measure(const Run& r, int samples, Result* out) {
    const std::string helmsim = self_dir() + "/../sim/helmsim";
    char pattern[] = "/tmp/bench_latency-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) return false;
    const std::string dir = made;
    const std::string root = dir + "/root";
    if (run(helmsim + " root " + root + " --product " + std::to_string(r.product) +
            " --start-page 21 >/dev/null") != 0)
        return false;
    const std::string boat = dir + "/bench.boat";
    std::ofstream(boat) << "description = the bench's engine speed on the bus\nengines = 1\n"
                        << "absent = " << r.absent << "\n";
    const pid_t sim = fork();
    if (sim == 0) {
        const int log = open((dir + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execl(helmsim.c_str(), helmsim.c_str(), "run", root.c_str(), "--boat", boat.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    bool ok = false;
    for (int i = 0; i < 300 && !ok; ++i) {
        ok = run(helmsim + " console " + root + " page >/dev/null 2>&1") == 0;
        if (!ok) usleep(100000);
    }
    Panel panel;
    const int bus = ok ? simbus_connect((root + "/run/can1").c_str(), "bench") : -1;
    ok = ok && bus >= 0 && map_panel(root + "/dev/fb0", &panel);
    std::mt19937 random(21);
    const double period_ms = 1000.0 / PANEL_FILE_REFRESH_HZ;
    uint32_t rpm = 1000;
    std::vector<uint16_t> shown;
    uint32_t frames = 0;
    if (ok) {
        write_speed(bus, rpm);
        ok = settled(panel, &shown, &frames);
    }
    for (int i = 0; ok && i < samples; ++i) {
        // A random moment of the refresh period, up to two periods after the last pan.
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(
            std::uniform_real_distribution<double>(0, 2 * period_ms)(random) * 1000)));
        rpm = rpm == 1000 ? 3000 : 1000;
        const uint32_t before = panel.frames();
        const auto written = Clock::now();
        write_speed(bus, rpm);
        uint32_t f = before;
        std::vector<uint16_t> pic;
        bool changed = false;
        while (!changed) {
            if (!next_picture(panel, f, &f, &pic)) break;
            changed = pic != shown;
        }
        if (!changed) {
            ok = false;
            break;
        }
        out->refreshes.push_back(f - before);
        out->ms.push_back(ms_since(written));
        ok = settled(panel, &shown, &frames);
    }
    if (bus >= 0) close(bus);
    if (panel.base != nullptr) munmap(const_cast<uint8_t*>(panel.base), panel.size);
    kill(sim, SIGTERM);
    int status = 0;
    waitpid(sim, &status, 0);
    if (!ok)
        std::fprintf(stderr, "bench_latency: the %s run failed; log in %s\n", r.name, dir.c_str());
    if (ok) run("rm -rf " + dir);
    return ok;
}

template <typename T>
T percentile(std::vector<T> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main() {
    const char* n = std::getenv("HELM_LATENCY_SAMPLES");
    const int samples = n != nullptr ? std::atoi(n) : 300;
    const char* display = std::getenv("HELMSIM_DISPLAY");
    std::printf(
        "Bus to pixel: refreshes (panel pans) from a 127488 frame written to the simulated bus "
        "at a random moment to the first refresh whose picture shows its engine speed, and the "
        "milliseconds; helmdisplay (%s) under helmsim run, page 21, %d samples a run\n",
        display != nullptr ? display : "this tree", samples);
    std::printf("%-44s %8s %8s %8s %9s %9s   %s\n", "run", "p50", "p99", "max", "p50 ms", "p99 ms",
                "refreshes: 1 / 2 / 3 / more");
    const Run runs[] = {
        {"320x240, the bench alone on the bus", 0,
         "engine gps depth compass steering throttle display2"},
        {"320x240, the cruise boat without its engine", 0, "engine"},
        {"800x480, the bench alone on the bus", 256,
         "engine gps depth compass steering throttle display2"},
        {"800x480, the cruise boat without its engine", 256, "engine"},
    };
    for (const Run& r : runs) {
        Result res;
        if (!measure(r, samples, &res) || res.refreshes.empty()) {
            std::printf("%-44s failed\n", r.name);
            continue;
        }
        int counts[4] = {};
        for (uint32_t x : res.refreshes)
            counts[std::min<uint32_t>(x, 4) - (x == 0 ? 0 : 1)]++;
        std::printf("%-44s %8u %8u %8u %9.1f %9.1f   %d / %d / %d / %d\n", r.name,
                    percentile(res.refreshes, 0.5), percentile(res.refreshes, 0.99),
                    *std::max_element(res.refreshes.begin(), res.refreshes.end()),
                    percentile(res.ms, 0.5), percentile(res.ms, 0.99), counts[0], counts[1],
                    counts[2], counts[3]);
        std::fflush(stdout);
    }
    return 0;
}
