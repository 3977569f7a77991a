// helmsim run DIR: the real helmdisplay under the device root DIR, with the simulated peers
// started around it. The display's output passes through; after --seconds N, on Ctrl-C or when
// the display ends by itself, it gets SIGTERM and helmsim returns the display's exit code.
// helmsim record and replay are this run with a recorder, or with a recording standing for the
// boat, its board and its operator.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "can/canport.h"
#include "sim/bus/canbus.h"
#include "sim/bus/canbus_client.h"
#include "sim/bus/run_replay.h"
#include "sim/cmd/commands.h"
#include "sim/cmd/peers.h"
#include "sim/cmd/run_display.h"
#include "sim/nodes/boats.h"
#include "sim/nodes/node_kinds.h"
#include "sim/sim_util.h"

namespace {

constexpr int kStopGraceMs = 5000;

volatile sig_atomic_t g_stop = 0;

void on_stop(int) {
    g_stop = 1;
}

// The display helmsim starts: HELMSIM_DISPLAY; installed, the display in helmsim's own folder
// beside the programs' folder; helmdisplay beside helmsim; or in the build tree's folder above
// helmsim's.
std::string display_program() {
    if (const char* p = std::getenv("HELMSIM_DISPLAY")) return p;
    const std::string installed = sim_self_dir() + "/" HELMSIM_DISPLAY_FROM_BINDIR "/helmdisplay";
    if (access(installed.c_str(), X_OK) == 0) return installed;
    const std::string beside = sim_self_dir() + "/helmdisplay";
    if (access(beside.c_str(), X_OK) == 0) return beside;
    return sim_self_dir() + "/../helmdisplay";
}

// The run's claim on its root: run/helmsim.pid, locked for as long as the run lasts, so that a
// second run of the same root (which would take over its sockets and remove them when it ends)
// is refused while the first one lives. The lock goes with the process, however it ends.
// -1 when the root is taken, with the holder's process id in *holder, or cannot be claimed.
int claim_root(const std::string& root, std::string* holder) {
    holder->clear();
    const std::string path = root + "/run/helmsim.pid";
    if (!sim_make_dirs(root + "/run")) return -1;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "helmsim: cannot claim %s: %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char text[32] = {};
        const ssize_t n = pread(fd, text, sizeof text - 1, 0);
        *holder = n > 0 ? std::string(text, static_cast<size_t>(n)) : "unknown";
        while (!holder->empty() && holder->back() == '\n')
            holder->pop_back();
        close(fd);
        return -1;
    }
    // The lock is what counts; the number only names the holder in the message.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) return fd;
    return fd;
}

void release_root(int fd) {
    if (fd < 0) return;
    if (ftruncate(fd, 0) != 0) {
        // The lock, released with the descriptor, is what counts.
    }
    close(fd);
}

pid_t start_display(const RunOptions& o, const std::string& program) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // A group of its own: Ctrl-C in the terminal reaches helmsim only, which then asks the
    // display to shut down in order with SIGTERM, as the board's service manager does.
    setpgid(0, 0);
    // And when helmsim itself is gone, the display is asked to stop too.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    setenv("HELMDISPLAY_ROOT", o.root.c_str(), 1);
    // The display blocks its handled signals itself; it must not inherit helmsim's handlers.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    execl(program.c_str(), "helmdisplay", static_cast<char*>(nullptr));
    std::fprintf(stderr, "helmsim: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    _exit(127);
}

int exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

// Waits until the display ends; true with its status.
bool wait_display(pid_t pid, int timeout_ms, int* status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return false;
        if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int run_peers_and_display(const char* command, const RunOptions& o, const std::string& program) {
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const auto& peers = peers_table();
    size_t started = 0;
    bool ok = true;
    for (; started < peers.size(); ++started) {
        if (!peers[started].start(o)) {
            std::fprintf(stderr, "helmsim %s: the simulated %s did not start\n", command,
                         peers[started].name);
            ok = false;
            break;
        }
    }
    int code = 1;
    if (ok) {
        const pid_t pid = start_display(o, program);
        peers_display_started();
        // Tests and tools signal the display itself (SIGUSR1 for the command files).
        const std::string pid_file = o.root + "/run/helmdisplay.pid";
        sim_write_file(pid_file, std::to_string(pid) + "\n");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(o.seconds);
        int status = 0;
        bool ended = false;
        while (!g_stop && !(ended = wait_display(pid, 50, &status))) {
            if (o.seconds > 0 && std::chrono::steady_clock::now() >= until) break;
        }
        if (!ended) {
            kill(pid, SIGTERM);
            if (!wait_display(pid, kStopGraceMs, &status)) {
                std::fprintf(stderr,
                             "helmsim %s: the display did not stop within %d ms; killing it\n",
                             command, kStopGraceMs);
                kill(pid, SIGKILL);
                wait_display(pid, -1, &status);
            }
        }
        code = exit_code(status);
        unlink(pid_file.c_str());
    }
    while (started > 0)
        peers[--started].stop();
    // Frames of the nodes are lost at a receiver that does not keep up, as on a real bus; a
    // run says how many, so that a lost value has an explanation.
    for (int port = 0; port < CAN_PORT_COUNT; ++port) {
        const CanBusCounters c = canbus_counters(port);
        if (c.dropped != 0) {
            std::fprintf(stderr,
                         "helmsim %s: can%d: %lu of %lu frame deliveries lost at receivers "
                         "that did not keep up\n",
                         command, port, c.dropped, c.dropped + c.forwarded);
        }
    }
    return code;
}

}  // namespace

const SimUsage cmd_run_usage = {
    "run", "DIR", 1, 1, RUN_DISPLAY_OPTIONS, "run helmdisplay under DIR with the simulated peers"};

bool run_options_from_args(const SimUsage& usage, const SimArgs& a, RunOptions* o) {
    o->root = sim_absolute(a.operands[0]);
    if (const std::string* v = a.value("--seconds")) {
        uint32_t s = 0;
        if (!sim_parse_u32(v->c_str(), &s) || s > 0x7FFFFFFF) {
            sim_args_refuse(usage, "--seconds takes a whole number of seconds, not '" + *v + "'");
            return false;
        }
        o->seconds = static_cast<int>(s);
    }
    if (const std::string* v = a.value("--boat")) o->boat = *v;
    o->no_ioboard = a.has("--no-ioboard");
    if (const std::string* v = a.value("--record")) o->record = *v;
    if (const std::string* v = a.value("--replay")) o->replay = *v;
    if (!o->record.empty() && !o->replay.empty()) {
        sim_args_refuse(usage, "a run records or replays, not both");
        return false;
    }
    if (const std::string* v = a.value("--can")) {
        if (!o->record.empty() || !o->replay.empty()) {
            sim_args_refuse(usage,
                            "a run on a CAN interface neither records nor replays: helmsim "
                            "candump DIR writes its traffic, helmsim canplay DIR plays onto it");
            return false;
        }
        o->can_interface = *v;
        // Only the nodes a boat is asked for join a real bus.
        if (!a.has("--boat")) o->boat = "empty";
    }
    for (const std::string& value : a.values("--fault")) {
        // GROUP:CODE, each decimal or 0x-prefixed, as the engine module reports them.
        const size_t colon = value.find(':');
        uint32_t group = 0, code = 0;
        if (colon == std::string::npos || !sim_parse_u32(value.substr(0, colon).c_str(), &group) ||
            !sim_parse_u32(value.substr(colon + 1).c_str(), &code) || group >= SIM_FAULT_GROUPS ||
            code < 1 || code > SIM_FAULT_CODES) {
            sim_args_refuse(usage,
                            "--fault takes GROUP:CODE, a group 0..31 and a code 1..232 "
                            "(such as 16:3), not '" +
                                value + "'");
            return false;
        }
        o->faults.emplace_back(group, code);
    }
    return true;
}

int run_display(const SimUsage& usage, RunOptions& o) {
    const char* command = usage.command;
    if (!sim_is_dir(o.root + "/dev")) {
        std::fprintf(stderr, "helmsim %s: %s is not a device root (make one with helmsim root)\n",
                     command, o.root.c_str());
        return 2;
    }
    const std::string program = display_program();
    if (access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr,
                     "helmsim %s: no display program at %s (%s); HELMSIM_DISPLAY names the "
                     "helmdisplay to run\n",
                     command, program.c_str(), std::strerror(errno));
        return 2;
    }
    std::string why;
    if (!boat_load(o.boat, &o.scenario, &why)) {
        std::fprintf(stderr, "helmsim %s: %s\n", command, why.c_str());
        return 2;
    }
    if (o.no_ioboard) {
        for (const BoatEvent& e : o.scenario.timeline) {
            if (e.words[0] != "ioboard") continue;
            std::fprintf(stderr, "helmsim %s: %s:%d: the run has no I/O board (--no-ioboard)\n",
                         command, o.scenario.source.c_str(), e.line);
            return 2;
        }
    }
    if (!o.replay.empty() && !run_replay_load(o.replay, &why)) {
        std::fprintf(stderr, "helmsim %s: %s\n", command, why.c_str());
        return 2;
    }
    if (!o.record.empty()) {
        const size_t slash = o.record.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : o.record.substr(0, slash + 1);
        const bool folder_ok = access(folder.c_str(), W_OK) == 0;
        if (sim_is_dir(o.record) || !folder_ok) {
            std::fprintf(stderr, "helmsim %s: cannot write %s: %s\n", command, o.record.c_str(),
                         folder_ok ? "it is a directory" : std::strerror(errno));
            return 2;
        }
    }
    if (!o.can_interface.empty()) {
        const int fd = canbus_host_open(o.can_interface, false, &why);
        if (fd < 0) {
            std::fprintf(stderr, "helmsim %s: no CAN interface %s: %s\n", command,
                         o.can_interface.c_str(), why.c_str());
            return 2;
        }
        close(fd);
    }
    std::string holder;
    const int claim = claim_root(o.root, &holder);
    if (claim < 0) {
        if (!holder.empty()) {
            std::fprintf(stderr,
                         "helmsim %s: %s is in use by the helmsim run of process %s; stop that "
                         "one first\n",
                         command, o.root.c_str(), holder.c_str());
        }
        return 1;
    }
    const int code = run_peers_and_display(command, o, program);
    release_root(claim);
    return code;
}

int cmd_run(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_run_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    RunOptions o;
    if (!run_options_from_args(cmd_run_usage, args, &o)) return 2;
    return run_display(cmd_run_usage, o);
}
