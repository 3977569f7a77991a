/*
 * Helpers for campaigns that disturb a display running under helmsim and then look at what it did.
 * Console questions go over a Unix socket, repeated until a complete answer arrives or time runs
 * out, and figures are picked out of the text by the word before them. Settings files are judged
 * straight from disk, without asking the display. The rest mounts and fills the config folder and
 * acts on processes through /proc; nothing is remembered between calls.
 */
#include "tests/reliability/campaign_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "storage/crc16.h"
#include "tests/support/test_support.h"
#include "tests/system/system_support.h"

namespace {

constexpr size_t kImage = 32768;
// The record opens the image: 4 bytes of CRC, then the 172 bytes it covers, which begin with the
// sequence.
constexpr size_t kRecord = 176;

std::string config_dir(const std::string& root) {
    return root + "/app/data/config";
}

// The value after word in text, if any.
bool value_after(const std::string& text, const std::string& word, std::string* out) {
    // The spaces on both sides make only whole words match. In " now 12" the word is found at 0
    // and the value starts at 0 + 3 + 2 = 5.
    const size_t at = text.find(" " + word + " ");
    if (at == std::string::npos) return false;
    const size_t from = at + word.size() + 2;
    const size_t end = text.find_first_of(" \r\n", from);
    *out = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    return true;
}

// Fails only when the word or its value is absent, leaving *out as it was; a value without digits
// reads as 0.
bool number_after(const std::string& text, const std::string& word, uint64_t* out) {
    std::string v;
    if (!value_after(text, word, &v) || v.empty()) return false;
    *out = std::strtoull(v.c_str(), nullptr, 10);
    return true;
}

}  // namespace

int helmsim(const std::vector<std::string>& args, std::string* output) {
    std::vector<std::string> argv = {binary_path("sim/helmsim")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string ignored;
    return run_program_bounded(argv, output ? output : &ignored, 30000);
}

namespace {

// One exchange; false when no console answered in time.
bool ask_once(const sockaddr_un& addr, const std::string& line, const std::string& last_line,
              std::string* answer, uint64_t deadline) {
    // Drops what an earlier, unfinished try collected, so two partial answers never join up.
    answer->clear();
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    const std::string out = line + "\n";
    bool ok = write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
    bool done = false;
    // A display still starting answers later, or not this line: asked again after a second.
    const uint64_t give_up = std::min(deadline, monotonic_us() + 1000000u);
    while (ok && !done && monotonic_us() < give_up) {
        pollfd p{fd, POLLIN, 0};
        // The short wait lets the loop check the clock again even when the console stays silent.
        if (poll(&p, 1, 20) <= 0) continue;
        char buf[1024];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        answer->append(buf, static_cast<size_t>(n));
        // Searches everything received so far, since the text may be split between two reads. The
        // line break after it is required too, or the figures on that last line could be cut
        // short.
        const size_t at = answer->find(last_line);
        done = at != std::string::npos && answer->find('\n', at) != std::string::npos;
    }
    close(fd);
    return done;
}

}  // namespace

bool console_ask(const std::string& root, const std::string& line, const std::string& last_line,
                 std::string* answer, int timeout_ms) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = root + "/run/console.sock";
    // The path needs room for its terminating zero as well, so a length equal to the buffer is
    // already too long.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const uint64_t deadline = monotonic_us() + static_cast<uint64_t>(timeout_ms) * 1000u;
    // Each try connects afresh and sends the line again, so a slow display may get it more than
    // once: ask only what can safely be repeated.
    while (!ask_once(addr, line, last_line, answer, deadline)) {
        if (monotonic_us() >= deadline) return false;
        sleep_ms(20);
    }
    return true;
}

bool console_store(const std::string& root, StoreLine* out, int timeout_ms) {
    std::string a;
    if (!console_ask(root, "store", "store written", &a, timeout_ms)) return false;
    uint64_t v = 0;
    // The chain stops at the first missing word and v then keeps the figure before it, so *out is
    // meaningful only when the result is true.
    bool ok = value_after(a, "loaded", &out->loaded) && value_after(a, "record", &out->record);
    ok = ok && number_after(a, "sequence", &v);
    out->loaded_sequence = static_cast<uint32_t>(v);
    ok = ok && number_after(a, "now", &v);
    out->sequence = static_cast<uint32_t>(v);
    ok = ok && number_after(a, "written", &v);
    out->written = static_cast<uint32_t>(v);
    ok = ok && number_after(a, "failed", &v);
    out->failed = static_cast<uint32_t>(v);
    ok = ok && number_after(a, "failing", &v);
    out->failing = v != 0;
    ok = ok && number_after(a, "error", &v);
    out->error = static_cast<int>(v);
    return ok;
}

bool console_longest_turn(const std::string& root, uint64_t* longest_us, uint64_t* turns) {
    std::string a;
    if (!console_ask(root, "loop", "loop turns", &a)) return false;
    std::string v;
    uint64_t t = 0;
    // The longest turn comes in milliseconds with decimals. Adding 0.5 rounds it to whole
    // microseconds, so 1.234 gives 1234 even if the product falls just below that.
    if (!number_after(a, "turns", &t) || !value_after(a, "longest", &v)) return false;
    *turns = t;
    *longest_us = static_cast<uint64_t>(std::strtod(v.c_str(), nullptr) * 1000.0 + 0.5);
    return true;
}

std::string primary_path(const std::string& root) {
    return config_dir(root) + "/helmdisplay-eeprom.dat";
}

std::optional<uint32_t> stored_generation(const std::string& path) {
    const std::string bytes = read_file(path);
    if (bytes.size() != kImage) return std::nullopt;
    const auto* r = reinterpret_cast<const uint8_t*>(bytes.data());
    // An all-zero record needs its own check: the XMODEM CRC of zeros is 0, which would match the
    // stored 0 and pass a blank file as generation 0.
    bool zero = true;
    for (size_t i = 0; i < kRecord && zero; ++i)
        zero = r[i] == 0;
    uint32_t crc = 0, sequence = 0;
    // Copied rather than read through a cast pointer, which keeps clear of alignment rules; both
    // numbers are taken in the machine's own byte order.
    std::memcpy(&crc, r, 4);
    std::memcpy(&sequence, r + 4, 4);
    if (zero || crc != crc16_xmodem(r + 4, kRecord - 4)) return std::nullopt;
    return sequence;
}

std::optional<uint32_t> newest_stored_generation(const std::string& root) {
    const std::optional<uint32_t> a = stored_generation(primary_path(root));
    const std::optional<uint32_t> b = stored_generation(primary_path(root) + ".old");
    // With one readable file its sequence is the answer; with none, the result is empty, which
    // differs from generation 0.
    if (a && b) return std::max(*a, *b);
    return a ? a : b;
}

// The mount hides what the folder held until it is unmounted, so files the display should find
// must be written again afterwards.
bool mount_small_config(const std::string& root, int size_kib) {
    make_dirs(config_dir(root));
    const std::string options = "size=" + std::to_string(size_kib) + "k,mode=0755";
    return mount("tmpfs", config_dir(root).c_str(), "tmpfs", 0, options.c_str()) == 0;
}

bool remount_config(const std::string& root, bool read_only) {
    // Leaving MS_RDONLY out is what makes the mount writable again.
    const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
    return mount("tmpfs", config_dir(root).c_str(), "tmpfs", flags, nullptr) == 0;
}

void unmount_config(const std::string& root) {
    // Detaching works even while the display holds files open there, where a plain unmount would
    // fail as busy.
    umount2(config_dir(root).c_str(), MNT_DETACH);
}

long fill_up(const std::string& dir) {
    mkdir(dir.c_str(), 0755);
    const int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    static const char block[512] = {};
    long total = 0;
    ssize_t n;
    // Whole blocks until one no longer fits at all, then single bytes for the remainder. A short
    // write counts with the bytes it managed.
    while ((n = write(fd, block, sizeof block)) > 0)
        total += n;
    // The last partial block.
    while ((n = write(fd, block, 1)) > 0)
        total += n;
    close(fd);
    return total;
}

bool kill_display(SimRun& run) {
    const pid_t pid = run.display_pid(20000);
    if (pid <= 1 || run.helmsim_pid() <= 1) return false;
    // The parent is the fourth field of /proc/PID/stat, after the name in brackets.
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The name may itself contain brackets or spaces, so the fields are counted from the last
    // closing bracket: state first, then parent.
    const size_t close_bracket = stat.rfind(')');
    if (close_bracket == std::string::npos) return false;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close_bracket + 1, " %c %d", &state, &parent) != 2 ||
        parent != run.helmsim_pid()) {
        return false;
    }
    // Sent right after the parent check, to leave little time for the pid to change hands.
    return kill(pid, SIGKILL) == 0;
}

int open_fds(pid_t pid) {
    DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) {
        // Skips the . and .. entries. A process that asks about itself also counts the descriptor
        // opendir is using.
        if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
    return n;
}
