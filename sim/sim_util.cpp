/*
 * Gathers the file, path and number helpers that the simulator's commands share. Directory
 * creation and file writing report their failures on standard error; the parsers and path helpers
 * stay silent and leave any message to the caller.
 */
#include "sim/sim_util.h"

#include <fcntl.h>
#include <limits.h>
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
    while (pos != std::string::npos) {
        // The search starts one past the last slash, so "/a/b" is made as "/a" and then "/a/b";
        // the final round has pos at npos and takes the whole path.
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        // A directory that is already there is no error, so the call can be repeated.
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
    while (done < content.size()) {
        // write may take only part of the data; the loop goes on from where it stopped.
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n <= 0) {
            std::fprintf(stderr, "helmsim: cannot write %s: %s\n", path.c_str(),
                         std::strerror(errno));
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The mode given to open is cut by the umask and ignored for an existing file; this sets it
    // exactly.
    fchmod(fd, mode);
    close(fd);
    return true;
}

bool sim_write_file(const std::string& path, const std::vector<uint8_t>& content) {
    return sim_write_file(path, std::string(content.begin(), content.end()));
}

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
    const unsigned long v = std::strtoul(text, &end, 0);
    // strtoul accepts a minus sign and negates the value, so the sign is refused here. The range
    // test matters where unsigned long has 64 bits: 0x100000000 parses without an error but does
    // not fit.
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFul || text[0] == '-') return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool sim_parse_seconds(const char* text, double* out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // strtod also reads "inf" and "nan", which isfinite turns away.
    if (*end != '\0' || !std::isfinite(v) || v <= 0) return false;
    *out = v;
    return true;
}

std::string sim_self_dir() {
    char buf[PATH_MAX];
    // readlink adds no terminator; one byte is held back for it.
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
