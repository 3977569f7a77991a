// helmsim peers: a boat's simulated peers on real devices, with no device root: its NMEA 2000
// nodes on a SocketCAN interface and its I/O board on a serial line. The kernel test VM runs
// the display on one CAN controller and UART and these peers on the others. Runs until
// SIGTERM, Ctrl-C or --seconds. Lines on standard input are carried out as a boat file's
// timeline lines are (a node command, or "ioboard" and a control line), each answered on
// standard output: with no device root, that is how whoever runs the peers works them.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "io/ioboard_protocol.h"
#include "os/clock.h"
#include "sim/board/ioboard_sim.h"
#include "sim/bus/canbus_client.h"
#include "sim/cmd/commands.h"
#include "sim/nodes/boats.h"
#include "sim/nodes/node.h"
#include "sim/sim_util.h"

namespace {

// Starts the chosen peers, then sleeps until this flag or the time limit ends the wait, and stops
// them again. Options are parsed and the boat loaded first, so a bad argument or boat fails before
// anything has started. The board gets its part of the scenario, the nodes get the whole. The flag
// is the only state shared with the signal handler, which just sets it and leaves the stopping to
// the main flow.
volatile sig_atomic_t g_stop = 0;

void on_stop(int) {
    g_stop = 1;
}

constexpr SimOption kOptions[] = {
    {"--can", "IFACE", "the boat's nodes on this SocketCAN interface (such as can0 or vcan0)"},
    {"--serial", "DEVICE", "the I/O board on this serial line, at 115200 bit/s"},
    {"--boat", "NAME|FILE",
     "a built-in boat (cruise, the default, dock, twin, gen1) or a boat file"},
    {"--product", "0|256", "the platform whose board it is: 0 the keypad unit, 256 the touch unit"},
    {"--firmware", "FILE",
     "the application the board holds, an image of 33792 bytes (without "
     "it the board holds none and waits in its bootloader for one)"},
    {"--seconds", "N", "stop after N seconds"},
};

// One line from standard input, carried out and answered as "helmsim peers: LINE: ANSWER".
void carry_out(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty()) return;
    std::string answer;
    if (words[0] == "ioboard") {
        std::string control;
        for (size_t i = 1; i < words.size(); ++i)
            control += (i > 1 ? " " : "") + words[i];
        answer =
            ioboard_sim_running() ? ioboard_sim_control(control) : "error: no I/O board (--serial)";
    } else {
        boat_node_command(words, &answer);
    }
    std::printf("helmsim peers: %s: %s\n", line.c_str(), answer.c_str());
    std::fflush(stdout);
}

// Carries out the complete lines that came on standard input within wait_ms. False once it
// has ended (or is no pipe, file or terminal that can be read), so that it is polled no more.
bool take_input(std::string* pending, int wait_ms) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0 || (p.revents & (POLLIN | POLLHUP)) == 0) return true;
    char buf[512];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    pending->append(buf, static_cast<size_t>(n));
    for (size_t end; (end = pending->find('\n')) != std::string::npos;) {
        std::string line = pending->substr(0, end);
        pending->erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        carry_out(line);
    }
    return true;
}

}  // namespace

const SimUsage cmd_peers_usage = {
    "peers",
    "",
    0,
    0,
    kOptions,
    "a boat's nodes on a SocketCAN interface and its I/O board on a serial line, no root"};

int cmd_peers(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_peers_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    const std::string can = args.has("--can") ? *args.value("--can") : "";
    const std::string serial = args.has("--serial") ? *args.value("--serial") : "";
    const std::string boat_name = args.has("--boat") ? *args.value("--boat") : "cruise";
    if (can.empty() && serial.empty())
        return sim_args_refuse(cmd_peers_usage, "nothing to do: give --can, --serial or both");
    uint32_t product = 0, seconds = 0;
    if (const std::string* v = args.value("--product")) {
        if (!sim_parse_u32(v->c_str(), &product) || (product != 0 && product != 256))
            return sim_args_refuse(cmd_peers_usage, "--product takes 0 or 256, not '" + *v + "'");
    }
    if (const std::string* v = args.value("--seconds")) {
        if (!sim_parse_u32(v->c_str(), &seconds))
            return sim_args_refuse(cmd_peers_usage, "--seconds takes a whole number of seconds");
    }
    BoatScenario boat;
    std::string why;
    if (!boat_load(boat_name, &boat, &why)) {
        std::fprintf(stderr, "helmsim peers: %s\n", why.c_str());
        return 2;
    }
    SimBoardConfig config;
    config.input_drop = product == 256 ? 0.0f : 0.85f;
    config.scenario = boat.ioboard;
    if (const std::string* file = args.value("--firmware")) {
        std::string image;
        if (!sim_read_input(*file, IOBOARD_IMAGE_SIZE, &image, &why) ||
            image.size() != IOBOARD_IMAGE_SIZE) {
            std::fprintf(stderr, "helmsim peers: %s is no firmware image: %s\n", file->c_str(),
                         why.empty() ? ("it holds " + std::to_string(image.size()) +
                                        " bytes, not " + std::to_string(IOBOARD_IMAGE_SIZE))
                                           .c_str()
                                     : why.c_str());
            return 2;
        }
        config.image.assign(image.begin(), image.end());
    }
    if (!can.empty()) {
        // The interface exists and takes a raw CAN socket: the nodes would otherwise retry for
        // ever.
        const int fd = canbus_host_open(can, false, &why);
        if (fd < 0) {
            std::fprintf(stderr, "helmsim peers: no CAN interface %s: %s\n", can.c_str(),
                         why.c_str());
            return 1;
        }
        close(fd);
    }
    signal(SIGTERM, on_stop);
    signal(SIGINT, on_stop);
    if (!serial.empty()) {
        if (!ioboard_sim_start_on_line(serial, config)) return 1;
        std::printf("helmsim: I/O board on %s\n", serial.c_str());
    }
    if (!can.empty()) {
        if (!boat_nodes_start(SIM_SOCKETCAN_PREFIX + can, boat)) {
            ioboard_sim_stop();
            return 1;
        }
        std::printf("helmsim: %s boat's nodes on %s\n", boat_name.c_str(), can.c_str());
    }
    std::fflush(stdout);
    const uint64_t start_us = clock_us();
    bool reading = true;
    std::string pending;
    while (g_stop == 0) {
        if (seconds != 0 && clock_us() - start_us >= seconds * 1000000ull) break;
        if (reading) {
            reading = take_input(&pending, 100);
        } else {
            usleep(100000);
        }
    }
    boat_nodes_stop();
    ioboard_sim_stop();
    return 0;
}
