/*
 * Gives tests scratch directories, whole-file access and child processes with captured output. The
 * byte-vector write_file goes through the string one, which makes the parent directories first.
 * run_shell_command forks, ties the child to the test with die_with_parent, then collects its
 * output through a pipe before reaping it.
 */
#include "tests/support/test_support.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/helmtest-XXXXXX";
    // mkdtemp writes the chosen name over the X's in pattern, so path_ can only be taken after it.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code, a failed removal is ignored instead of thrown out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::at(const std::string& relative) const {
    return path_ + "/" + relative;
}

void make_dirs(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
}

void write_file(const std::string& path, const std::string& content) {
    make_dirs(std::filesystem::path(path).parent_path().string());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

void write_file(const std::string& path, const std::vector<uint8_t>& content) {
    write_file(path, std::string(content.begin(), content.end()));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    ss << in.rdbuf();
    return ss.str();
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string binary_path(const std::string& relative) {
    return std::string(HELM_BINARY_DIR) + "/" + relative;
}

void die_with_parent(pid_t parent) {
    // A fork clears this setting, so the child has to make it itself; it then survives the exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended between the fork and the line above.
    if (getppid() != parent) _exit(1);
}

int run_shell_command(const std::string& command, std::string* output) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        die_with_parent(parent);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        // exec: the command replaces the shell, so that it is the child that dies with the test.
        const std::string line = "exec " + command;
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent held its own write end, the read below would never see end of file.
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    // Emptied before waitpid: a child blocked on a full pipe would never exit.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (output != nullptr) *output = text;
    // A command the shell cannot find gives 127; one killed by a signal gives -1.
    return reaped == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
