#include "core/command_files.h"

#include <atomic>
#include <cstring>

#include "storage/fs.h"

namespace {

constexpr char kKeyword[] = "CANVIEWER_LOGROTATE";
constexpr size_t kCommandMax = 1023;

// Written by the signal thread, read and cleared by the main thread: the code is stored before
// the flag is raised, and the flag is taken before the code is read.
std::atomic<int32_t> g_command_suppressed{0};
std::atomic<bool> g_command_pending{false};

}  // namespace

void on_event_signal(int32_t code) {
    g_command_suppressed.store(code, std::memory_order_relaxed);
    g_command_pending.store(true, std::memory_order_release);
}

void poll_command_file() {
    if (!g_command_pending.exchange(false, std::memory_order_acquire)) return;
    if (g_command_suppressed.load(std::memory_order_relaxed) != 0) return;
    process_command_file();
}

void process_command_file() {
    fs_remove(FS_DIR_EVENT, "reply");
    char command[kCommandMax + 1] = {};
    FILE* in = fs_open(FS_DIR_EVENT, "command", "r");
    if (in != nullptr) {
        const size_t got = fs_read(in, command, kCommandMax);
        command[got] = '\0';
        fs_close(in);
        const bool known = std::strncmp(command, kKeyword, sizeof kKeyword - 1) == 0;
        FILE* out = fs_open(FS_DIR_EVENT, "reply", "w");
        if (out != nullptr) {
            fs_write(out, known ? "OK" : "KO", 2);
            fs_close(out);
        }
    }
    fs_remove(FS_DIR_EVENT, "command");
}
