// helmsim key DIR N down|up: presses or releases front key N (1..5) of the device root DIR by
// setting its GPIO line's value file. The keys are active low.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Key 1..5, left to right.
constexpr int kKeyLines[5] = {68, 69, 71, 99, 70};

// The display reads the value file while this runs: a new file renamed over the old one means
// it sees either the old or the new level, never an empty file (which would read as pressed).
bool replace_file(const std::string& path, const char* text) {
    const std::string tmp = path + ".helmsim";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const size_t len = std::strlen(text);
    const bool written = write(fd, text, len) == static_cast<ssize_t>(len);
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int cmd_key(int argc, char** argv) {
    const int key = argc == 3 ? std::atoi(argv[1]) : 0;
    const bool down = argc == 3 && std::strcmp(argv[2], "down") == 0;
    const bool up = argc == 3 && std::strcmp(argv[2], "up") == 0;
    if (key < 1 || key > 5 || (!down && !up)) {
        std::fprintf(stderr, "usage: helmsim key DIR N down|up   (N = 1..5)\n");
        return 2;
    }
    const std::string dir =
        std::string(argv[0]) + "/sys/class/gpio/gpio" + std::to_string(kKeyLines[key - 1]);
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "helmsim: %s is missing (is %s a device root?)\n", dir.c_str(),
                     argv[0]);
        return 1;
    }
    const std::string value = dir + "/value";
    if (!replace_file(value, down ? "0" : "1")) {
        std::fprintf(stderr, "helmsim: cannot write %s (%s)\n", value.c_str(),
                     std::strerror(errno));
        return 1;
    }
    return 0;
}
