// helmsim run DIR: the real helmdisplay under the device root DIR, with the simulated peers
// started around it. The display's output passes through; after --seconds N, on Ctrl-C or when
// the display ends by itself, it gets SIGTERM and helmsim returns the display's exit code.
#include <signal.h>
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
#include "sim/cmd/commands.h"
#include "sim/cmd/peers.h"
#include "sim/nodes/boats.h"
#include "sim/sim_util.h"

extern char** environ;

namespace {

constexpr int kStopGraceMs = 5000;

volatile sig_atomic_t g_stop = 0;

void on_stop(int) {
    g_stop = 1;
}

bool parse(int argc, char** argv, RunOptions* o) {
    if (argc < 1) return false;
    o->root = sim_absolute(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--no-ioboard") {
            o->no_ioboard = true;
        } else if (opt == "--fault" && i + 1 < argc) {
            // GROUP:CODE, each decimal or 0x-prefixed.
            const std::string value = argv[++i];
            const size_t colon = value.find(':');
            uint32_t group = 0, code = 0;
            if (colon == std::string::npos ||
                !sim_parse_u32(value.substr(0, colon).c_str(), &group) ||
                !sim_parse_u32(value.substr(colon + 1).c_str(), &code))
                return false;
            o->faults.emplace_back(group, code);
        } else if ((opt == "--record" || opt == "--replay") && i + 1 < argc) {
            (opt == "--record" ? o->record : o->replay) = argv[++i];
        } else if ((opt == "--seconds" || opt == "--boat") && i + 1 < argc) {
            const char* value = argv[++i];
            if (opt == "--boat") {
                o->boat = value;
            } else {
                uint32_t s = 0;
                if (!sim_parse_u32(value, &s)) return false;
                o->seconds = static_cast<int>(s);
            }
        } else {
            o->extra.push_back(opt);
        }
    }
    return true;
}

// Installed, the display lies in helmsim's own folder beside the programs' folder; in a build
// tree, beside the sim/ folder.
std::string display_program() {
    if (const char* p = std::getenv("HELMSIM_DISPLAY")) return p;
    const std::string installed =
        sim_self_dir() + "/" HELMSIM_DISPLAY_FROM_BINDIR "/helmdisplay";
    if (access(installed.c_str(), X_OK) == 0) return installed;
    return sim_self_dir() + "/../helmdisplay";
}

pid_t start_display(const RunOptions& o) {
    const std::string program = display_program();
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

}  // namespace

int cmd_run(int argc, char** argv) {
    RunOptions o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(
            stderr,
            "usage: helmsim run DIR [--seconds N] [--boat NAME|FILE] [--fault GROUP:CODE]... "
            "[--no-ioboard]\n");
        return 2;
    }
    std::string why;
    if (!o.record.empty() && !o.replay.empty()) {
        std::fprintf(stderr, "helmsim run: a run records or replays, not both\n");
        return 2;
    }
    if (!boat_load(o.boat, &o.scenario, &why)) {
        std::fprintf(stderr, "helmsim run: %s\n", why.c_str());
        return 2;
    }
    if (!sim_is_dir(o.root + "/dev")) {
        std::fprintf(stderr, "helmsim run: %s is not a device root (make one with helmsim root)\n",
                     o.root.c_str());
        return 2;
    }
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
            std::fprintf(stderr, "helmsim run: the simulated %s did not start\n",
                         peers[started].name);
            ok = false;
            break;
        }
    }
    int code = 1;
    if (ok) {
        const pid_t pid = start_display(o);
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
                             "helmsim run: the display did not stop within %d ms; killing it\n",
                             kStopGraceMs);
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
                         "helmsim run: can%d: %lu of %lu frame deliveries lost at receivers "
                         "that did not keep up\n",
                         port, c.dropped, c.dropped + c.forwarded);
        }
    }
    return code;
}
