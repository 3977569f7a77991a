// Running the real programs under a device root: helmsim root, helmsim run with the display's
// output captured, and reads of the simulated panel and watchdog.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/panel_file.h"
#include "platform/watchdog_file.h"

// Runs a program to completion; returns its exit code (128 + signal when killed) and its
// standard output and error in *output.
int run_program(const std::vector<std::string>& argv, std::string* output);

// As run_program, but a program still running after timeout_ms is killed (SIGKILL) and -2 is
// returned: a hang guard, not a measure of speed.
int run_program_bounded(const std::vector<std::string>& argv, std::string* output, int timeout_ms);

// The built helmsim, and one helmsim command that must succeed (its output).
std::string helmsim();
std::string helmsim_out(const std::vector<std::string>& args);
// Polls done every 50 ms for up to ms milliseconds; its last answer.
bool eventually(const std::function<bool()>& done, int ms);

// "helmsim run ROOT ARGS..." in the background with its output collected.
class SimRun {
  public:
    SimRun(const std::string& root, const std::vector<std::string>& args = {});
    ~SimRun();
    SimRun(const SimRun&) = delete;
    SimRun& operator=(const SimRun&) = delete;
    // Waits until the output holds text; false after timeout_ms.
    bool wait_for_output(const std::string& text, int timeout_ms);
    std::string output();
    // The display's process id, from ROOT/run/helmdisplay.pid; -1 until it is known.
    pid_t display_pid(int timeout_ms = 5000);
    pid_t helmsim_pid() const { return pid_; }
    // Sends SIGTERM to helmsim (which stops the display) and returns helmsim's exit code.
    int stop(int timeout_ms = 10000);

  private:
    void pump(int timeout_ms);
    std::string root_;
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string output_;
    bool stopped_ = false;
    int code_ = -1;
};

// Any program in the background with its output collected, such as a candump that must be
// listening before the action it records. A program still running when the object goes is
// stopped with SIGTERM.
class ProgramRun {
  public:
    explicit ProgramRun(const std::vector<std::string>& argv);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    // Waits until the output holds text; false after timeout_ms.
    bool wait_for_output(const std::string& text, int timeout_ms);
    std::string output();
    // Waits for the program to end and returns its exit code; after timeout_ms it is killed
    // (SIGKILL) and -2 is returned: a hang guard, not a measure of speed.
    int wait(int timeout_ms);
    // SIGTERM, then wait(timeout_ms).
    int stop(int timeout_ms = 10000);

  private:
    void pump(int timeout_ms);
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string output_;
    bool ended_ = false;
    int code_ = -1;
};

// "helmsim candump ROOT can1 ARGS..." in the background, returned once it has printed its first
// line, a frame it heard (the simulated boats keep the bus busy), so that it hears whatever is
// sent from then on; nullptr, with a test failure saying so, when none came within timeout_ms.
std::unique_ptr<ProgramRun> candump_listening(const std::string& root,
                                              const std::vector<std::string>& args = {},
                                              int timeout_ms = 30000);
// The candump lines of can1 from before action runs up to the display's answer to a question
// asked once the action is over: a request for a PGN the display does not send, which it
// refuses with a negative acknowledgement. The display sends what it queues in order, so
// everything the action made it send comes before that answer, however late a busy machine
// brings it, and a frame the action should not have caused would be among the lines. display
// is the display's address (128 + its engine position); no answer within 30 s fails the test.
std::vector<std::string> candump_around(const std::string& root,
                                        const std::function<void()>& action,
                                        uint8_t display = 0x80);

struct PanelSnapshot {
    PanelFileHeader header{};
    std::vector<uint16_t> visible;  // xres x yres pixels at the pan offset
};
bool read_panel(const std::string& root, PanelSnapshot* out);
bool read_watchdog(const std::string& root, WatchdogFileRecord* out);
// Resident set size of a process in KiB, 0 when unknown.
long resident_kib(pid_t pid);
uint64_t monotonic_us();
void sleep_ms(int ms);
