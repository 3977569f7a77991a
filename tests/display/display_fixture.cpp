/*
 * Gives display tests a device tree of their own: paths resolve below a temporary directory, where
 * a test places PWM files, an identity block, a boot environment tool and a simulated panel. A
 * FIFO can replace one of those files to collect what is written to it, or to hold its writer
 * until released. The remaining helpers look up where a process's threads wait, and run a test
 * body in a forked child.
 */
#include "tests/display/display_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "os/root.h"
#include "sim/panel/panel_sim.h"

DeviceRoot::DeviceRoot() {
    root_set(dir_.path().c_str());
}

DeviceRoot::~DeviceRoot() {
    root_set(nullptr);
}

void DeviceRoot::make_pwm(int number) const {
    const std::string dir = at("/sys/class/pwm/pwmchip0/pwm" + std::to_string(number));
    for (const char* leaf : {"period", "enable", "duty_cycle"})
        write_file(dir + "/" + leaf, "");
}

void DeviceRoot::set_product(uint32_t product_id) const {
    std::string id(16, '\0');
    // Lowest byte first, in bytes 4 to 7: 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        id[4 + i] = static_cast<char>(product_id >> (8 * i));
    write_file(at("/sys/uid/otp/id.bin"), id);
    unsetenv("PRODUCT_ID");
    identity_forget();
}

void DeviceRoot::set_bootenv(const std::string& output) const {
    const std::string tool = at("/usr/sbin/fw_printenv");
    write_file(tool + ".out", output);
    // Answers only the arguments "-n lcd_backlight_level"; others print nothing and exit non-zero.
    write_file(tool, "#!/bin/sh\n[ \"$1 $2\" = \"-n lcd_backlight_level\" ] && cat \"$0.out\"\n");
    chmod(tool.c_str(), 0755);
}

void DeviceRoot::make_panel(uint32_t xres, uint32_t yres) const {
    make_dirs(at("/dev"));
    ASSERT_TRUE(panel_sim_create(at("/dev/fb0").c_str(), xres, yres));
}

namespace {
constexpr char kEndMark = '\x04';
}

// While held, the FIFO has no reader, so a write-only open blocks until let_through().
WriteRecorder::WriteRecorder(const std::string& path, bool held) : path_(path), held_(held) {
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0200) != 0) ADD_FAILURE() << "mkfifo " << path;
    if (!held) let_through();
}

void WriteRecorder::let_through() {
    if (fd_ >= 0) return;
    // Held open for reading and writing, so that the FIFO always has a reader (writers never
    // block or lose data) and the reader never sees an end of file between two writers.
    fd_ = open(path_.c_str(), O_RDWR);
    if (fd_ < 0) ADD_FAILURE() << "open " << path_;
    reader_ = std::thread([this] {
        char buf[256];
        ssize_t n;
        while (fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0) {
            data_.append(buf, static_cast<size_t>(n));
            if (data_.find(kEndMark) != std::string::npos) return;
        }
    });
}

WriteRecorder::~WriteRecorder() {
    take();
}

std::string WriteRecorder::take() {
    // Later calls, the destructor's included, return the same data. Writers must have finished
    // before the first call, as bytes behind the end mark are dropped.
    if (!taken_) {
        let_through();
        taken_ = true;
        if (fd_ >= 0 && write(fd_, &kEndMark, 1) != 1) ADD_FAILURE() << "end mark";
        // The reader owns data_ until this join, so no lock is needed.
        reader_.join();
        if (fd_ >= 0) close(fd_);
        const size_t end = data_.find(kEndMark);
        if (end != std::string::npos) data_.resize(end);
        unlink(path_.c_str());
        // A plain file takes the FIFO's place, so later writers do not block.
        write_file(path_, "");
    }
    return data_;
}

namespace {

// What the kernel says each thread of pid waits in.
std::vector<std::string> thread_waits(pid_t pid) {
    std::vector<std::string> waits;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec))
        waits.push_back(read_file(task.path().string() + "/wchan"));
    return waits;
}

}  // namespace

bool fifo_open_waiting(pid_t pid) {
    for (const std::string& w : thread_waits(pid))
        if (w == "wait_for_partner") return true;
    return false;
}

bool thread_waits_are_named(pid_t pid) {
    // Tells "no thread waits there" from a kernel that reports only "0" or nothing.
    for (const std::string& w : thread_waits(pid))
        if (!w.empty() && w != "0") return true;
    return false;
}

ChildResult run_in_child(const std::function<void()>& body) {
    // Otherwise the child would inherit buffered output and print it again.
    std::fflush(nullptr);
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        die_with_parent(parent);
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        body();
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    close(out[1]);
    ChildResult r;
    char buf[512];
    ssize_t n;
    // Read to the end before waiting: a child blocked on a full pipe would never exit.
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        r.output.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    // A child ended by a signal leaves exit_code at its initial value.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        r.exit_code = WEXITSTATUS(status);
    }
    return r;
}
