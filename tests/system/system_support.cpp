/*
 * Runs programs for the system tests, helmsim above all, and reads what they print and what a run
 * leaves in files under its root. Each child comes from spawn, with stdout and stderr joined in
 * one pipe. The run_program calls read that pipe until it ends, while SimRun and ProgramRun keep
 * the process and gather output only when a method pumps the pipe. Waiting loops therefore pump as
 * they wait, and a child's code is kept once it has been reaped, so stopping twice is harmless.
 */
#include "tests/system/system_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

// On success the caller owns the read end in *out_fd and must reap the pid. argv[0] has to be a
// path, as execv does not search PATH.
pid_t spawn(const std::vector<std::string>& argv, int* out_fd) {
    int fds[2];
    // Close-on-exec keeps these ends out of programs started later; a stray copy of the write end
    // would hold off the end of output. The copies dup2 makes do not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    // Read before the fork, since in the child getpid() gives the child's own pid.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        die_with_parent(parent);
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    // While the parent held a write end, its reads would never see the end of output.
    close(fds[1]);
    *out_fd = fds[0];
    return pid;
}

// Folds a wait status into one number as shells do: exit 3 gives 3, death by SIGKILL (9) gives
// 137.
int code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

std::string helmsim() {
    return binary_path("sim/helmsim");
}

// A non-zero exit marks the test failed but does not end it, and the output is still returned.
std::string helmsim_out(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {helmsim()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    EXPECT_EQ(run_program(argv, &out), 0) << out;
    return out;
}

// A call of done is not cut short, so a slow one can run past ms.
bool eventually(const std::function<bool()>& done, int ms) {
    const uint64_t end = monotonic_us() + static_cast<uint64_t>(ms) * 1000;
    while (monotonic_us() < end) {
        if (done()) return true;
        sleep_ms(50);
    }
    // One last look counts a condition that came true during the final sleep, and makes ms = 0 a
    // single check.
    return done();
}

uint64_t monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void sleep_ms(int ms) {
    usleep(static_cast<useconds_t>(ms) * 1000);
}

// Reads to the end before waiting: a child blocked on a full pipe would never exit. There is no
// time limit.
int run_program(const std::vector<std::string>& argv, std::string* output) {
    int fd = -1;
    const pid_t pid = spawn(argv, &fd);
    if (pid < 0) return -1;
    char buf[4096];
    ssize_t n;
    output->clear();
    while ((n = read(fd, buf, sizeof buf)) > 0)
        output->append(buf, static_cast<size_t>(n));
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    return code_of(status);
}

// One deadline covers both the reading and the exit. Returns -2 when it passes, with the output so
// far kept, and -1 when the program could not be started.
int run_program_bounded(const std::vector<std::string>& argv, std::string* output, int timeout_ms) {
    int fd = -1;
    const pid_t pid = spawn(argv, &fd);
    if (pid < 0) return -1;
    output->clear();
    const uint64_t deadline = monotonic_us() + static_cast<uint64_t>(timeout_ms) * 1000u;
    bool late = false;
    for (;;) {
        const uint64_t now = monotonic_us();
        if (now >= deadline) {
            late = true;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        // The added millisecond rounds up: with 400 us left the division gives 0, and poll would
        // spin instead of sleeping.
        const int ready = poll(&p, 1, static_cast<int>((deadline - now) / 1000u) + 1);
        if (ready <= 0) continue;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        output->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    // The output may end before the process does.
    int status = 0;
    while (!late && waitpid(pid, &status, WNOHANG) == 0) {
        if (monotonic_us() >= deadline) {
            late = true;
        } else {
            sleep_ms(5);
        }
    }
    if (late) {
        // The child has not been reaped yet, so the pid is still its own, and SIGKILL cannot be
        // caught, so the wait ends.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -2;
    }
    return code_of(status);
}

// Returns without waiting for the display; wait_for_output or display_pid tells when it is up.
SimRun::SimRun(const std::string& root, const std::vector<std::string>& args) : root_(root) {
    std::vector<std::string> argv = {binary_path("sim/helmsim"), "run", root};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = spawn(argv, &out_fd_);
}

SimRun::~SimRun() {
    if (!stopped_ && pid_ > 0) stop();
    if (out_fd_ >= 0) close(out_fd_);
}

void SimRun::pump(int timeout_ms) {
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return;
    char buf[4096];
    const ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n > 0) output_.append(buf, static_cast<size_t>(n));
}

// Searches everything gathered since the start, so text printed before the call counts too.
bool SimRun::wait_for_output(const std::string& text, int timeout_ms) {
    const uint64_t deadline = monotonic_us() + static_cast<uint64_t>(timeout_ms) * 1000;
    while (output_.find(text) == std::string::npos) {
        if (monotonic_us() >= deadline) return false;
        pump(20);
    }
    return true;
}

std::string SimRun::output() {
    pump(0);
    return output_;
}

// A pid file that is missing or still empty fails the read and is tried again. The pump paces the
// loop and keeps the pipe from filling up.
pid_t SimRun::display_pid(int timeout_ms) {
    const uint64_t deadline = monotonic_us() + static_cast<uint64_t>(timeout_ms) * 1000;
    while (monotonic_us() < deadline) {
        std::ifstream in(root_ + "/run/helmdisplay.pid");
        pid_t pid = -1;
        if (in >> pid && pid > 0) return pid;
        pump(10);
    }
    return -1;
}

// Later calls return the first call's code. A run that outlasts the timeout is killed, which
// normally gives 137.
int SimRun::stop(int timeout_ms) {
    if (stopped_) return code_;
    stopped_ = true;
    // A helmsim that never started has no process to stop: kill(-1) would reach every process.
    if (pid_ <= 0) return code_;
    kill(pid_, SIGTERM);
    const uint64_t deadline = monotonic_us() + static_cast<uint64_t>(timeout_ms) * 1000;
    int status = 0;
    for (;;) {
        // Drained while waiting, because a child blocked on a full pipe could not finish its
        // shutdown.
        pump(10);
        if (waitpid(pid_, &status, WNOHANG) == pid_) break;
        if (monotonic_us() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
    }
    // Collects what was left in the pipe at exit. It stops at the end of output or after 50 ms of
    // silence, as a surviving descendant may hold the pipe open.
    while (true) {
        pollfd p{out_fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) break;
        char buf[4096];
        const ssize_t n = read(out_fd_, buf, sizeof buf);
        if (n <= 0) break;
        output_.append(buf, static_cast<size_t>(n));
    }
    code_ = code_of(status);
    return code_;
}

ProgramRun::ProgramRun(const std::vector<std::string>& argv) {
    pid_ = spawn(argv, &out_fd_);
}

ProgramRun::~ProgramRun() {
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGTERM);
        wait(10000);
    }
    if (out_fd_ >= 0) close(out_fd_);
}

void ProgramRun::pump(int timeout_ms) {
    if (out_fd_ < 0) return;
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return;
    char buf[4096];
    const ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n > 0) {
        output_.append(buf, static_cast<size_t>(n));
    } else {
        // The program closed its output: it has ended or is about to.
        close(out_fd_);
        // From here on pump does nothing, and wait_for_output sleeps instead of polling.
        out_fd_ = -1;
    }
}

bool ProgramRun::wait_for_output(const std::string& text, int timeout_ms) {
    const uint64_t deadline = monotonic_us() + static_cast<uint64_t>(timeout_ms) * 1000;
    while (output_.find(text) == std::string::npos) {
        if (monotonic_us() >= deadline) return false;
        if (out_fd_ < 0) {
            sleep_ms(20);
        } else {
            pump(20);
        }
    }
    return true;
}

std::string ProgramRun::output() {
    pump(0);
    return output_;
}

// Unlike SimRun::stop, running out of time gives -2 rather than the signal's code.
int ProgramRun::wait(int timeout_ms) {
    if (ended_ || pid_ <= 0) return code_;
    const uint64_t deadline = monotonic_us() + static_cast<uint64_t>(timeout_ms) * 1000;
    int status = 0;
    for (;;) {
        pump(10);
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            code_ = code_of(status);
            break;
        }
        if (monotonic_us() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            code_ = -2;
            break;
        }
    }
    // Stops later calls from signalling a reaped pid, which the system may have given to another
    // process.
    ended_ = true;
    // What it printed last; a child it left behind may hold the pipe open, so not for ever.
    for (int i = 0; i < 20 && out_fd_ >= 0; ++i)
        pump(50);
    return code_;
}

int ProgramRun::stop(int timeout_ms) {
    if (!ended_ && pid_ > 0) kill(pid_, SIGTERM);
    return wait(timeout_ms);
}

// The first full line shows that candump is receiving. On null the failure is already recorded and
// the program stopped.
std::unique_ptr<ProgramRun> candump_listening(const std::string& root,
                                              const std::vector<std::string>& args,
                                              int timeout_ms) {
    std::vector<std::string> argv = {helmsim(), "candump", root, "can1"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto dump = std::make_unique<ProgramRun>(argv);
    if (!dump->wait_for_output("\n", timeout_ms)) {
        ADD_FAILURE() << "waited " << timeout_ms
                      << " ms for helmsim candump's first frame: " << dump->output();
        return nullptr;
    }
    return dump;
}

// The refusal serves as an end mark: lines printed before it are returned, including traffic from
// before the action, and the mark itself is left out. If it never comes, the test fails and all
// lines gathered are returned.
std::vector<std::string> candump_around(const std::string& root,
                                        const std::function<void()>& action, uint8_t display) {
    // A source no node of the boats holds, asking for 130306 (wind data).
    constexpr uint8_t kAsker = 0xE6;
    std::unique_ptr<ProgramRun> dump = candump_listening(root);
    if (!dump) return {};
    action();
    // 130306 is 0x1FD02, sent low byte first as 02FD01. For a display at 0x20 the request is
    // 18EA20E6#02FD01 and the refusal E8E620#01FFFFFFE602FD01, which is matched without its
    // leading priority digits.
    char request[32], refusal[40];
    std::snprintf(request, sizeof request, "18EA%02X%02X#02FD01", display, kAsker);
    // 59392, negative acknowledgement to the asker: control 1, group function and reserved
    // bytes 0xFF, the asker's address, the PGN asked for.
    std::snprintf(refusal, sizeof refusal, "E8%02X%02X#01FFFFFF%02X02FD01", kAsker, display,
                  kAsker);
    helmsim_out({"cansend", root, request});
    const bool refused = dump->wait_for_output(refusal, 30000);
    dump->stop();
    EXPECT_TRUE(refused) << "waited 30 s for the display's refusal of the request " << request
                         << " sent after the action";
    std::vector<std::string> lines;
    std::istringstream in(dump->output());
    for (std::string line; std::getline(in, line);) {
        if (line.find(refusal) != std::string::npos) break;
        lines.push_back(line);
    }
    return lines;
}

// The header may already be filled in when this returns false; visible is changed only after the
// checks pass.
bool read_panel(const std::string& root, PanelSnapshot* out) {
    const std::string bytes = read_file(root + "/dev/fb0");
    if (bytes.size() < sizeof(PanelFileHeader)) return false;
    std::memcpy(&out->header, bytes.data(), sizeof out->header);
    const PanelFileHeader& h = out->header;
    if (std::memcmp(h.magic, PANEL_FILE_MAGIC, sizeof h.magic) != 0) return false;
    const size_t need = h.pixels_offset + static_cast<size_t>(h.line_length) * h.yres_virtual;
    if (bytes.size() < need || h.yoffset + h.yres > h.yres_virtual) return false;
    out->visible.resize(static_cast<size_t>(h.xres) * h.yres);
    for (uint32_t y = 0; y < h.yres; ++y) {
        // Rows are line_length bytes apart in the file but packed in visible. With line_length
        // 640, yoffset 240 and xoffset 0, the first row starts 153600 bytes after pixels_offset.
        const size_t row = h.pixels_offset + static_cast<size_t>(h.yoffset + y) * h.line_length +
                           static_cast<size_t>(h.xoffset) * 2;
        std::memcpy(&out->visible[static_cast<size_t>(y) * h.xres], bytes.data() + row,
                    h.xres * 2u);
    }
    return true;
}

// A file that is too short leaves the record at its defaults, not at the previous reading, so
// check the result before using the fields.
bool read_watchdog(const std::string& root, WatchdogFileRecord* out) {
    const std::string bytes = read_file(root + "/dev/watchdog");
    *out = WatchdogFileRecord{};
    if (bytes.size() < sizeof *out) return false;
    std::memcpy(out, bytes.data(), sizeof *out);
    return true;
}

// Gives 0 when the process is gone or its status has no VmRSS line.
long resident_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}
