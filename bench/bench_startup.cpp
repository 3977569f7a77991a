// helmdisplay itself on the 320 x 240 platform, run by helmsim with its simulated bus and I/O
// board: the time from the exec of the program to its first presented frame (and to the panel's
// opening, which pans it once), and its resident memory once running.
//
// helmsim starts the program named by HELMSIM_DISPLAY. That is this benchmark program again,
// which notes the time and replaces itself with helmdisplay, so the figure starts at the exec
// and holds everything the display does up to the frame: loading, the banner, the settings,
// the board's probe, the first page step and present.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "display/panel_file.h"

namespace {

constexpr const char* kStampVariable = "HELM_BENCH_EXEC_STAMP";
constexpr const char* kDisplayVariable = "HELM_BENCH_DISPLAY";

uint64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

std::string self_path() {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return n > 0 ? std::string(exe, static_cast<size_t>(n)) : "";
}

std::string self_dir() {
    const std::string path = self_path();
    return path.substr(0, path.rfind('/'));
}

// The panel file's frame counter: one pan when the display opens the panel, then one per
// present. 0 while the file cannot be read.
uint32_t panel_frames(const std::string& fb0) {
    const int fd = open(fb0.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    PanelFileHeader h{};
    void* base = mmap(nullptr, sizeof h, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (base == MAP_FAILED) return 0;
    const uint32_t frames =
        std::atomic_ref<uint32_t>(static_cast<PanelFileHeader*>(base)->frames).load();
    munmap(base, sizeof h);
    return frames;
}

long status_kib(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    }
    return -1;
}

struct Run {
    double open_ms = -1;   // exec to the panel opened
    double frame_ms = -1;  // exec to the first presented frame
    long rss_kib = -1;
    long peak_kib = -1;
};

// One start of the display under root; false when it did not present a frame in 10 s.
bool start_once(const std::string& root, bool board, Run* run) {
    const std::string dir = self_dir();
    const std::string helmsim = dir + "/../sim/helmsim";
    const std::string stamp = root + "/tmp/exec_stamp";
    const std::string self = self_path();
    std::remove(stamp.c_str());
    const uint32_t before = panel_frames(root + "/dev/fb0");
    const pid_t sim = fork();
    if (sim == 0) {
        setenv("HELMSIM_DISPLAY", self.c_str(), 1);
        setenv(kStampVariable, stamp.c_str(), 1);
        setenv(kDisplayVariable, (dir + "/../helmdisplay").c_str(), 1);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execl(helmsim.c_str(), "helmsim", "run", root.c_str(), "--seconds", "30",
              board ? nullptr : "--no-ioboard", nullptr);
        _exit(127);
    }
    // The exec's time stamp first, then the panel's counter, polled finely.
    uint64_t exec_ns = 0;
    const uint64_t deadline = monotonic_ns() + 10'000'000'000u;
    while (monotonic_ns() < deadline) {
        if (exec_ns == 0) std::ifstream(stamp) >> exec_ns;
        const uint32_t frames = panel_frames(root + "/dev/fb0") - before;
        const uint64_t now = monotonic_ns();
        if (exec_ns != 0 && frames >= 1 && run->open_ms < 0)
            run->open_ms = static_cast<double>(now - exec_ns) / 1e6;
        if (exec_ns != 0 && frames >= 2) {
            run->frame_ms = static_cast<double>(now - exec_ns) / 1e6;
            break;
        }
        usleep(100);
    }
    pid_t display = -1;
    std::ifstream(root + "/run/helmdisplay.pid") >> display;
    if (run->frame_ms >= 0 && display > 0) {
        sleep(2);  // past start-up: fonts opened, the first pages drawn, the bus heard
        run->rss_kib = status_kib(display, "VmRSS");
        run->peak_kib = status_kib(display, "VmHWM");
    }
    kill(sim, SIGTERM);
    int st = 0;
    waitpid(sim, &st, 0);
    return run->frame_ms >= 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void BM_StartupToFirstFrame(benchmark::State& state) {
    char root_template[] = "/tmp/bench_startup_XXXXXX";
    const std::string root = mkdtemp(root_template) != nullptr ? root_template : "";
    const std::string helmsim = self_dir() + "/../sim/helmsim";
    if (root.empty() ||
        std::system((helmsim + " root " + root + " --product 0 >/dev/null").c_str()) != 0) {
        state.SkipWithError("no device root");
        return;
    }
    std::vector<double> open_ms, frame_ms;
    Run last;
    bool ok = true;
    for (auto _ : state) {
        Run r;
        ok = start_once(root, state.range(0) != 0, &r) && ok;
        if (r.frame_ms >= 0) {
            open_ms.push_back(r.open_ms);
            frame_ms.push_back(r.frame_ms);
            last = r;
        }
    }
    if (std::system(("rm -rf " + root).c_str()) != 0) {
        // a stale folder in /tmp is harmless
    }
    if (!ok || frame_ms.empty()) {
        state.SkipWithError("the display presented no frame");
        return;
    }
    state.counters["first_frame_ms_median"] = median(frame_ms);
    state.counters["first_frame_ms_min"] = *std::min_element(frame_ms.begin(), frame_ms.end());
    state.counters["first_frame_ms_max"] = *std::max_element(frame_ms.begin(), frame_ms.end());
    state.counters["panel_open_ms_median"] = median(open_ms);
    state.counters["rss_MB"] = static_cast<double>(last.rss_kib) / 1024.0;
    state.counters["peak_rss_MB"] = static_cast<double>(last.peak_kib) / 1024.0;
    state.SetLabel(state.range(0) != 0
                       ? "320x240, simulated bus and I/O board (probe before the frame)"
                       : "320x240, simulated bus, no I/O board");
}
// Argument: 1 with the simulated I/O board, 0 without. The first start of each makes the root's
// settings file.
BENCHMARK(BM_StartupToFirstFrame)->Arg(1)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Started by helmsim in place of the display: note the time, then become the display.
    const char* stamp = std::getenv(kStampVariable);
    const char* display = std::getenv(kDisplayVariable);
    if (stamp != nullptr && display != nullptr) {
        const std::string path = stamp;
        const std::string tmp = path + ".new";
        const uint64_t t = monotonic_ns();
        if (FILE* f = std::fopen(tmp.c_str(), "w")) {
            std::fprintf(f, "%llu\n", static_cast<unsigned long long>(t));
            std::fclose(f);
            std::rename(tmp.c_str(), path.c_str());
        }
        unsetenv(kStampVariable);
        unsetenv(kDisplayVariable);
        execv(display, argv);
        _exit(127);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
