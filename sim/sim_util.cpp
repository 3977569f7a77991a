/*
 * Gives the commands their file, number and process helpers: creating and writing files, strict
 * parsing, bounded reading, and looking up what a root holds. The functions share no state, and
 * those that open a descriptor close it before returning. Failures come back as false, 0 or a
 * fallback path; the functions that create or write also print the reason, while sim_read_input
 * hands it to the caller.
 */
#include "sim/sim_util.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool sim_make_dirs(const std::string& path) {
    std::string partial;
    size_t pos = 0;
    // Each round creates a prefix one component longer: "/a/b" gives "/a", then "/a/b". Searching
    // from pos + 1 skips the leading slash. The round that finds no further slash handles the
    // whole path and ends the loop.
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "helmsim: cannot create %s: %s\n", partial.c_str(),
                         std::strerror(errno));
            return false;
        }
    }
    return true;
}

bool sim_write_file(const std::string& path, const std::string& content, unsigned mode) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        std::fprintf(stderr, "helmsim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from what is done. A failure
    // midway leaves the file truncated or partly written.
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n <= 0) {
            std::fprintf(stderr, "helmsim: cannot write %s: %s\n", path.c_str(),
                         std::strerror(errno));
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // open applies the umask to mode and ignores mode for a file that already exists; fchmod sets
    // the exact bits in both cases.
    fchmod(fd, mode);
    close(fd);
    return true;
}

bool sim_write_file(const std::string& path, const std::vector<uint8_t>& content) {
    return sim_write_file(path, std::string(content.begin(), content.end()));
}

// Only puts the working directory in front; "..", "." and links stay as they are. If that
// directory cannot be found, the path comes back unchanged.
std::string sim_absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return path;
    return std::string(cwd) + "/" + path;
}

bool sim_is_dir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool sim_parse_u32(const char* text, uint32_t* out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 goes by the prefix: "0x1F" is 31, and a leading zero means octal, so "010" is 8.
    // Overflow shows only in errno, hence the reset before the call.
    const unsigned long v = std::strtoul(text, &end, 0);
    // strtoul accepts a minus sign and wraps the value round, so the sign itself has to be
    // refused.
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFul || text[0] == '-') return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool sim_parse_seconds(const char* text, double* out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // isfinite turns away "inf", "nan" and overflows such as "1e999", which strtod all accepts.
    if (*end != '\0' || !std::isfinite(v) || v <= 0) return false;
    *out = v;
    return true;
}

std::string sim_self_dir() {
    char buf[PATH_MAX];
    // readlink does not terminate its result, so one byte of the buffer is kept back for the zero.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    std::string s(buf);
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

std::string sim_run_socket(const std::string& root, const char* name) {
    return root + "/run/" + name + ".sock";
}

// Uses a larger unit only when it divides evenly, so a limit is never rounded: 1572864 gives "1536
// KB" and 1000 gives "1000 bytes".
std::string sim_size_text(size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}

bool sim_read_input(const std::string& path, size_t limit, std::string* out, std::string* why) {
    out->clear();
    // Standard input is read through a duplicate, so closing fd at the end leaves the process's
    // own descriptor open.
    const bool standard_input = path == "-";
    // Opened without blocking, so that a device or a FIFO cannot hold helmsim before it has
    // looked at what the path is.
    int fd = standard_input ? dup(STDIN_FILENO)
                            : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        *why = std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    const char* name = standard_input ? "standard input" : "it";
    if (S_ISDIR(st.st_mode)) {
        *why = std::string(name) + " is a directory";
    } else if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        *why = std::string(name) + " is not a file or a pipe";
    } else if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > limit) {
        *why = std::string(name) + " is larger than " + sim_size_text(limit);
    } else {
        why->clear();
    }
    // From here on an empty *why means no failure so far; the read loop reports its errors through
    // it too.
    if (!why->empty()) {
        close(fd);
        return false;
    }
    // A FIFO is read as a pipe is, waiting for its writer and for each piece, through the
    // descriptor already open: opened again, a writer that came while the first was open could
    // find no reader and lose what it wrote, and the second open then wait for ever. poll does
    // not report the end before a writer has come and gone, so a FIFO nobody has written to yet
    // is waited for rather than read as empty.
    const bool fifo = S_ISFIFO(st.st_mode) && !standard_input;
    // A standard input inherited as non-blocking would fail with EAGAIN, which the loop retries
    // only for a FIFO. The duplicate shares its status flags with the original, so the change
    // reaches that one as well.
    if (standard_input) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char buf[65536];
    for (;;) {
        if (fifo) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, -1) < 0 && errno != EINTR) {
                *why = std::strerror(errno);
                break;
            }
        }
        const ssize_t n = read(fd, buf, sizeof buf);
        // On a FIFO, EAGAIN means that a writer is there but has nothing ready, so the loop goes
        // back to poll.
        if (n < 0 && (errno == EINTR || (fifo && errno == EAGAIN))) continue;
        if (n < 0) {
            *why = std::strerror(errno);
            break;
        }
        if (n == 0) break;
        // Tested before the append, so *out never exceeds limit. This covers pipes, whose size is
        // unknown beforehand, and files that grow after fstat.
        if (out->size() + static_cast<size_t>(n) > limit) {
            *why = std::string(name) + " is larger than " + sim_size_text(limit);
            break;
        }
        out->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    if (!why->empty()) {
        out->clear();
        return false;
    }
    return true;
}

uint32_t sim_root_product(const std::string& root) {
    uint8_t id[8] = {};
    const int fd = open((root + "/sys/uid/otp/id.bin").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t n = read(fd, id, sizeof id);
    close(fd);
    if (n != static_cast<ssize_t>(sizeof id)) return 0;
    // The id is the little-endian word in bytes 4 to 7: 34 12 00 00 in hex gives 0x1234. A file
    // shorter than eight bytes has already given 0.
    return static_cast<uint32_t>(id[4] | id[5] << 8 | id[6] << 16 | id[7] << 24);
}

int sim_running_display(const std::string& root) {
    const int fd = open((root + "/run/helmdisplay.pid").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[32] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    const long pid = std::strtol(text, nullptr, 10);
    // Zero and negative numbers would make kill address process groups instead of one process.
    if (pid <= 0 || pid > INT_MAX) return 0;
    // Signal 0 delivers nothing and only tests whether the process exists. EPERM means that it
    // does, but under another user.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM ? static_cast<int>(pid) : 0;
}
