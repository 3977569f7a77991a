/*
 * Makes a pseudo-terminal and puts a symlink to its slave end where the display looks for its
 * serial device. Opening sets raw mode before the link appears, so whoever opens the link finds
 * the line ready.
 */
#include "sim/board/ioboard_sim_pty.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Creates each directory above the last slash; mkdir's errors are ignored, as existing ones are
// normal.
void make_parents(const std::string& path) {
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
        mkdir(path.substr(0, pos).c_str(), 0755);
}

}  // namespace

bool ioboard_sim_pty_open(SimPty* pty, const std::string& link_path) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    const char* name = nullptr;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr) {
        // close may overwrite the errno the caller is to read.
        const int saved = errno;
        close(master);
        errno = saved;
        return false;
    }
    pty->slave_name = name;
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        const int saved = errno;
        close(master);
        errno = saved;
        return false;
    }
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);

    make_parents(link_path);
    unlink(link_path.c_str());
    if (symlink(name, link_path.c_str()) != 0) {
        const int saved = errno;
        close(slave);
        close(master);
        errno = saved;
        return false;
    }
    // Set only on success, so closing after a failed open removes no link and closes nothing.
    pty->master = master;
    pty->slave = slave;
    pty->link = link_path;
    return true;
}

void ioboard_sim_pty_close(SimPty* pty) {
    if (!pty->link.empty()) unlink(pty->link.c_str());
    if (pty->slave >= 0) close(pty->slave);
    if (pty->master >= 0) close(pty->master);
    *pty = SimPty{};
}
