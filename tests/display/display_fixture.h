// Shared by the display tests: a device root of plain files with the board's identity and
// boot-environment tool, a recorder of what is written to an attribute, and a fresh child
// process.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <thread>

#include "platform/identity.h"
#include "tests/support/test_support.h"

// A temporary device root, in use for as long as the object lives.
class DeviceRoot {
  public:
    DeviceRoot();
    ~DeviceRoot();
    std::string at(const std::string& abs) const { return dir_.path() + abs; }
    // A PWM channel directory as the kernel makes it after export, attributes empty.
    void make_pwm(int number) const;
    // The simulated panel at dev/fb0.
    void make_panel(uint32_t xres, uint32_t yres) const;
    // The identity file with this product id; the platform record is built again from it.
    void set_product(uint32_t product_id) const;
    // A boot-environment tool that prints output for "-n lcd_backlight_level".
    void set_bootenv(const std::string& output) const;

  private:
    TempDir dir_;
};

// Everything written to the FIFO made at path, in order, however many times the writer opens
// and closes it: what a sysfs attribute sees when it is written several times in a row. The FIFO
// is write-only, so that libsysfs does not try to read the old value first.
//
// Held, the writers wait in their open until let_through: nobody reads the FIFO before, as a
// write to a slow sysfs attribute would wait.
class WriteRecorder {
  public:
    explicit WriteRecorder(const std::string& path, bool held = false);
    // Lets the waiting writer, and every later one, through.
    void let_through();
    ~WriteRecorder();
    WriteRecorder(const WriteRecorder&) = delete;
    WriteRecorder& operator=(const WriteRecorder&) = delete;
    // Stops recording and returns what was written; the FIFO becomes an empty plain file again,
    // so that later writers do not wait for a reader.
    std::string take();

  private:
    std::string path_;
    bool held_ = false;
    int fd_ = -1;
    std::string data_;
    std::thread reader_;
    bool taken_ = false;
};

struct ChildResult {
    int exit_code = -1;  // -1 when the child did not exit normally
    std::string output;  // its standard output
};

// True when a thread of process pid waits in the open of a FIFO for the other end (the kernel's
// wait_for_partner): a writer of a held WriteRecorder has reached its write.
bool fifo_open_waiting(pid_t pid);
// True when the kernel names where the threads of pid wait, so that the above can answer.
bool thread_waits_are_named(pid_t pid);

// Runs body in a forked child with its standard output captured, so that the module state
// starts as in a fresh program. A body that returns exits with 1 after a failed expectation,
// else 0. The child may end without running destructors: make temporary files in the parent.
ChildResult run_in_child(const std::function<void()>& body);
