// helmsim nodes DIR [can0|can1] [--seconds S]: the nodes on the bus, by address: the fields of
// the NAME each claimed, its product information and the PGNs it sent while helmsim listened.
// At the start it asks every node for its address claim and its product information (ISO
// requests to all, from the null address, which a node without an address of its own may
// send), then listens for S seconds.
#include <poll.h>
#include <signal.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>

#include "can/can_io.h"
#include "n2k/mq2k_id.h"
#include "os/clock.h"
#include "sim/bus/canbus_client.h"
#include "sim/bus/canlog.h"
#include "sim/bus/decode.h"
#include "sim/cmd/commands.h"
#include "sim/sim_util.h"

namespace {

constexpr uint32_t PGN_REQUEST = 59904;
constexpr uint32_t PGN_ADDRESS_CLAIM = 60928;
constexpr uint32_t PGN_PRODUCT_INFO = 126996;
// Long enough for the slowest periodic messages of the boats (the tanks' every 2.5 s).
constexpr double kDefaultSeconds = 3.0;

constexpr SimOption kOptions[] = {
    {"--seconds", "S", "listen for S seconds (default 3), such as 10"},
};

volatile sig_atomic_t g_stop = 0;
void on_stop(int) {
    g_stop = 1;
}

// What was heard from one source address. name and product mean something only once claimed and
// has_product are set.
struct Node {
    bool claimed = false;
    uint64_t name = 0;
    bool has_product = false;
    DecodeProduct product;
    std::map<uint32_t, unsigned> sent;  // PGN: messages
};

bool request(int fd, uint32_t pgn) {
    CanFrame f{};
    f.extended = 1;
    f.id = mq2k_id_encode({6, PGN_REQUEST, MQ2K_ADDRESS_NULL, MQ2K_ADDRESS_GLOBAL});
    f.length = 3;
    // The wanted PGN goes out lowest byte first: 60928 (0xEE00) as 00 EE 00, and 126996 (0x1F014)
    // as 14 F0 01.
    f.data[0] = static_cast<uint8_t>(pgn);
    f.data[1] = static_cast<uint8_t>(pgn >> 8);
    f.data[2] = static_cast<uint8_t>(pgn >> 16);
    return canbus_client_send(fd, f);
}

void take(std::map<uint8_t, Node>* nodes, const N2kLogMessage& m) {
    // The lookup creates the entry, so any complete message lists its sender, even one that never
    // claims an address or answers a request.
    Node& n = (*nodes)[m.source];
    ++n.sent[m.pgn];
    // The loop below reads bytes 0 to 7. A shorter claim is still counted in sent but leaves the
    // NAME as it was.
    if (m.pgn == PGN_ADDRESS_CLAIM && m.data.size() >= 8) {
        n.claimed = true;
        n.name = 0;
        // The NAME comes lowest byte first, so it is built from byte 7 down: data 01 02 followed
        // by six zeros gives 0x0201. A later claim from the same address replaces it.
        for (int i = 7; i >= 0; --i)
            n.name = (n.name << 8) | m.data[static_cast<size_t>(i)];
    } else if (m.pgn == PGN_PRODUCT_INFO) {
        // The decode stands left of the || so that it runs for every product message; the right
        // side keeps an earlier success when a later message can't be decoded.
        n.has_product = decode_product(m.data.data(), m.data.size(), &n.product) || n.has_product;
    }
}

// Both maps are ordered, so nodes come out by rising address and each node's PGNs by rising
// number.
void print(const std::map<uint8_t, Node>& nodes) {
    for (const auto& [address, n] : nodes) {
        if (n.claimed) {
            std::printf("0x%02X NAME %016" PRIX64 ": %s\n", address, n.name,
                        decode_name_text(n.name).c_str());
        } else {
            std::printf("0x%02X NAME: no address claim heard\n", address);
        }
        std::printf("     product: %s\n", n.has_product ? decode_product_text(n.product).c_str()
                                                        : "no product information heard");
        std::string sent;
        for (const auto& [pgn, count] : n.sent) {
            // Null for a PGN without a known name, which is then listed by number and count alone,
            // such as "126996 x2".
            const char* name = decode_pgn_name(pgn);
            sent += (sent.empty() ? "" : ", ") + std::to_string(pgn) +
                    (name != nullptr ? std::string(" ") + name : "") + " x" + std::to_string(count);
        }
        std::printf("     sends: %s\n", sent.c_str());
    }
}

}  // namespace

const SimUsage cmd_nodes_usage = {
    "nodes",
    "DIR [can0|can1]",
    1,
    2,
    kOptions,
    "lists the nodes on the bus: address, NAME fields, product information and the PGNs each "
    "sends"};

int cmd_nodes(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_nodes_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    const std::string root = sim_absolute(args.operands[0]);
    // Without a second operand the nodes of can1 are listed.
    int port = 1;
    if (args.operands.size() == 2) {
        port = canbus_port_of(args.operands[1]);
        if (port < 0) {
            return sim_args_refuse(cmd_nodes_usage,
                                   "no bus '" + args.operands[1] + "' (can0 or can1)");
        }
    }
    double seconds = kDefaultSeconds;
    if (const std::string* v = args.value("--seconds")) {
        if (!sim_parse_seconds(v->c_str(), &seconds))
            return sim_args_refuse(cmd_nodes_usage, "--seconds takes seconds above 0, such as 10");
    }
    // Once this is open, each way out has to close the link; the returns below all do so.
    CanBusLink link = canbus_link_open(root, port, "nodes", true);
    if (link.fd < 0) return 1;
    signal(SIGINT, on_stop);
    signal(SIGTERM, on_stop);
    // Sent before the listening time starts. The second request isn't tried if the first fails.
    if (!request(link.fd, PGN_ADDRESS_CLAIM) || !request(link.fd, PGN_PRODUCT_INFO)) {
        std::fprintf(stderr, "helmsim nodes: the bus under %s did not take the requests\n",
                     root.c_str());
        canbus_link_close(&link);
        return 1;
    }
    std::map<uint8_t, Node> nodes;
    // Shared by the loop and by the reading after it, so a fast packet begun in one can be
    // completed in the other.
    static CanLogReassembly reassembly;
    N2kLogMessage m;
    const uint64_t start = clock_us();
    bool gone = false;
    while (g_stop == 0 && clock_us() - start < static_cast<uint64_t>(seconds * 1e6)) {
        // The wait is at most 100 ms so that the time limit and the stop flag are tested even on a
        // silent bus. A signal makes poll return -1, and the loop condition then ends the
        // listening.
        struct pollfd p = {link.fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        CanFrame f;
        // Takes every waiting frame before the next poll. Each is timed by its own timestamp, not
        // by when it is read here.
        while (can_io_read(link.fd, &f, nullptr, nullptr)) {
            if (canlog_reassemble(&reassembly, f, f.timestamp_us, &m)) take(&nodes, m);
        }
        // poll reports these two without being asked for them. They are tested after the reading,
        // so frames that came before the bus went away still count.
        if ((p.revents & (POLLHUP | POLLERR)) != 0) {
            gone = true;
            break;
        }
    }
    // Stopped early (Ctrl-C): what has come is listed too.
    CanFrame f;
    // Skipped when the bus is gone, as the loop has then already read what was left.
    while (!gone && can_io_read(link.fd, &f, nullptr, nullptr)) {
        if (canlog_reassemble(&reassembly, f, f.timestamp_us, &m)) take(&nodes, m);
    }
    canbus_link_close(&link);
    // Printed even when the bus went away, so what was heard isn't lost; the exit code of 1 then
    // tells that the list may be incomplete.
    print(nodes);
    if (gone) {
        std::fprintf(stderr, "helmsim nodes: the bus under %s went away while it listened\n",
                     root.c_str());
        return 1;
    }
    if (nodes.empty()) std::printf("no node was heard in %.1f s\n", seconds);
    return 0;
}
