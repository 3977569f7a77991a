// What the reliability campaigns (make powercut, make faults, make soak) share: one helmsim
// command, console exchanges that end as soon as the answer is in, the display's settings files
// read the way its store reads them, and mounts for a config folder that fills up or turns
// read-only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// "helmsim ARGS..." to completion; its exit code, the output in *output when given.
int helmsim(const std::vector<std::string>& args, std::string* output = nullptr);

// Sends LINE to the display's console under root and collects the answer until it holds a
// line starting with last_line's text (answers are a few lines; the last one is waited for).
// False when no console answers within timeout_ms.
bool console_ask(const std::string& root, const std::string& line, const std::string& last_line,
                 std::string* answer, int timeout_ms = 3000);

// The "store" console answer.
struct StoreLine {
    std::string loaded;  // primary, backup, none
    std::string record;  // file, backup, defaults
    uint32_t loaded_sequence = 0;
    uint32_t sequence = 0;
    uint32_t written = 0;
    uint32_t failed = 0;
    bool failing = false;
    int error = 0;
};
bool console_store(const std::string& root, StoreLine* out, int timeout_ms = 3000);
// The "loop" answer's longest turn in microseconds; false when there is no answer.
bool console_longest_turn(const std::string& root, uint64_t* longest_us, uint64_t* turns);

// A settings file as the display reads it: its record's sequence when the file holds exactly
// one image whose record passes the CRC.
std::optional<uint32_t> stored_generation(const std::string& path);
// The newest generation of the primary and the backup under root.
std::optional<uint32_t> newest_stored_generation(const std::string& root);
std::string primary_path(const std::string& root);

// The config folder under root as a tmpfs of size_kib (true when mounted; needs the right to
// mount), remounted read-only or writable, and unmounted.
bool mount_small_config(const std::string& root, int size_kib);
bool remount_config(const std::string& root, bool read_only);
void unmount_config(const std::string& root);
// Fills the file system that holds dir up to its last byte with a file named filler; the bytes
// written.
long fill_up(const std::string& dir);

// SIGKILL to the display that run started: only to a process whose parent is run's helmsim,
// never to a stale or reused pid, nor to -1 or 0 (every process, the whole group). False when
// nothing was sent.
class SimRun;
bool kill_display(SimRun& run);

// A process's open file descriptors, -1 when it is gone.
int open_fds(pid_t pid);
