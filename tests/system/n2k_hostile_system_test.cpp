// The real display and the boat's nodes on the simulated bus against a hostile node: a flood of
// requests and a stream of NAME commands that change nothing. Every node keeps its address and
// the display keeps answering.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "n2k/mq2k_claim.h"
#include "n2k/mq2k_id.h"
#include "n2k/n2k_codes.h"
#include "tests/support/test_support.h"
#include "tests/system/bus_monitor.h"
#include "tests/system/system_support.h"

namespace {

constexpr uint8_t HOSTILE = 0x9A;  // the test's node; it never claims
constexpr uint8_t DISPLAY = 128;

bool is_display_claim(const CanFrame& f) {
    const Mq2kHeader h = mq2k_id_decode(f.id);
    return h.pgn == MQ2K_PGN_ADDRESS_CLAIM && f.length == 8 &&
           ((f.data[3] << 3) | (f.data[2] >> 5)) == MFR_CODE_OWN;
}

// The bus as the hostile node hears it: every address each NAME claimed, and a look-out for
// the next frame that satisfies a test.
class Bus {
  public:
    explicit Bus(const std::string& root) : monitor_(root, HOSTILE) {}
    bool ok() const { return monitor_.ok(); }
    bool send(uint32_t pgn, uint8_t dest, const std::vector<uint8_t>& data, uint8_t priority = 6) {
        return monitor_.send(priority, pgn, dest, data);
    }
    // Reads what came; true when a frame since the last call satisfied want.
    bool look(const std::function<bool(const CanFrame&)>& want, int wait_ms = 0) {
        if (wait_ms > 0) monitor_.drain(wait_ms);
        bool found = false;
        for (const BusMonitor::Heard& h : monitor_.take()) {
            const Mq2kHeader m = mq2k_id_decode(h.frame.id);
            if (m.pgn == MQ2K_PGN_ADDRESS_CLAIM && h.frame.length == 8) {
                const uint64_t name = mq2k_name_read(h.frame.data);
                claimed_[name].insert(m.source);
                claims_[name]++;
            }
            if (want && want(h.frame)) found = true;
        }
        return found;
    }
    // Polls until want is seen or ms have passed; between polls, tick runs.
    bool until(const std::function<bool(const CanFrame&)>& want, int ms,
               const std::function<void()>& tick = {}) {
        const uint64_t end = monotonic_us() + static_cast<uint64_t>(ms) * 1000;
        while (monotonic_us() < end) {
            if (tick) tick();
            if (look(want, 5)) return true;
        }
        return false;
    }
    // Asks every node for its claim and waits until each NAME heard so far has claimed again:
    // whatever a node claimed before its answer is in claimed() then.
    bool every_node_claims_again(int ms) {
        look({});
        const std::map<uint64_t, int> before = claims_;
        if (!send(59904, 255, {0x00, 0xEE, 0x00})) return false;
        return until(
            [&](const CanFrame&) {
                for (const auto& [name, count] : before) {
                    if (claims_[name] <= count) return false;
                }
                return true;
            },
            ms);
    }
    const std::map<uint64_t, std::set<uint8_t>>& claimed() const { return claimed_; }

  private:
    BusMonitor monitor_;
    std::map<uint64_t, std::set<uint8_t>> claimed_;
    std::map<uint64_t, int> claims_;  // claims heard of each NAME
};

const std::vector<uint8_t> kRequestClaims = {0x00, 0xEE, 0x00};

// Every node on the bus claims once asked: the display's claim, and the engine module's at 0x20.
void ask_for_claims(Bus& bus, CanFrame* display_claim) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(bus.send(59904, 255, kRequestClaims));
        CanFrame claim{};
        if (bus.until(
                [&](const CanFrame& f) {
                    if (!is_display_claim(f)) return false;
                    claim = f;
                    return true;
                },
                3000)) {
            *display_claim = claim;
            return;
        }
    }
    FAIL() << "the display never claimed";
}

// The display is online once it answers: its product information, asked for.
bool answers_product_information(Bus& bus) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!bus.send(59904, DISPLAY, {0x14, 0xF0, 0x01})) continue;
        if (bus.until(
                [](const CanFrame& f) {
                    const Mq2kHeader h = mq2k_id_decode(f.id);
                    return h.pgn == 126996 && h.source == DISPLAY;
                },
                3000))
            return true;
    }
    return false;
}

TEST(N2kHostileSystem, ARequestFloodLeavesEveryNodeItsAddress) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(run_program({helmsim(), "root", dir.path()}, &out), 0) << out;
    SimRun run(dir.path(), {"--boat", "cruise", "--no-ioboard"});
    Bus bus(dir.path());
    ASSERT_TRUE(bus.ok()) << run.output();
    CanFrame claim{};
    ask_for_claims(bus, &claim);
    ASSERT_EQ(mq2k_id_decode(claim.id).source, DISPLAY);
    // The engine module speaks: the boat is up.
    ASSERT_TRUE(bus.until(
        [](const CanFrame& f) {
            const Mq2kHeader h = mq2k_id_decode(f.id);
            return h.pgn == 127488 && h.source == 0x20;
        },
        10000));

    // 150 requests a second for 3 s, for the product information and the PGN lists, to all and
    // to the display, as the field report's flood. The display answers them from its budget:
    // never more frames than its burst and 100 a second since the flood began, however slow
    // or fast this machine runs (a bound, not a figure).
    const std::vector<uint8_t> product = {0x14, 0xF0, 0x01}, lists = {0x00, 0xEE, 0x01};
    bus.look({});
    int answer_frames = 0;
    auto count_answers = [&](const CanFrame& f) {
        const Mq2kHeader h = mq2k_id_decode(f.id);
        if (h.source == DISPLAY && (h.pgn == 126996 || h.pgn == 126464)) answer_frames++;
        return false;
    };
    const uint64_t start = monotonic_us();
    for (int i = 0; i < 450; ++i) {
        const uint64_t at = start + static_cast<uint64_t>(i) * 6667;
        while (monotonic_us() < at)
            bus.look(count_answers, 1);
        bus.send(59904, i % 3 == 2 ? DISPLAY : 255, i % 2 == 0 ? product : lists);
    }
    bus.until(count_answers, 300);
    const double elapsed_s = (monotonic_us() - start) / 1e6;
    std::printf("[ figures  ] %d frames of answers to 450 requests in %.2f s\n", answer_frames,
                elapsed_s);
    EXPECT_GT(answer_frames, 0);
    EXPECT_LE(answer_frames, 60 + 100 * elapsed_s + 30) << elapsed_s << " s";

    // Afterwards every node answers for its address: the display from 128; and no node ever
    // claimed a second address or gave up.
    ask_for_claims(bus, &claim);
    EXPECT_EQ(mq2k_id_decode(claim.id).source, DISPLAY);
    ASSERT_TRUE(bus.every_node_claims_again(30000)) << "waited 30 s for every node's claim";
    EXPECT_GE(bus.claimed().size(), 5u) << "the boat's nodes";
    for (const auto& [name, addresses] : bus.claimed()) {
        EXPECT_EQ(addresses.size(), 1u) << std::hex << name;
        EXPECT_EQ(addresses.count(MQ2K_ADDRESS_NULL), 0u) << std::hex << name;
    }
    // And the display still answers what it is asked.
    EXPECT_TRUE(answers_product_information(bus));
    EXPECT_EQ(run.stop(), 0);
}

TEST(N2kHostileSystem, NameCommandsThatChangeNothingLeaveTheDisplayAnswering) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(run_program({helmsim(), "root", dir.path()}, &out), 0) << out;
    SimRun run(dir.path(), {"--boat", "cruise", "--no-ioboard"});
    Bus bus(dir.path());
    ASSERT_TRUE(bus.ok()) << run.output();
    CanFrame claim{};
    ask_for_claims(bus, &claim);
    ASSERT_EQ(mq2k_id_decode(claim.id).source, DISPLAY);
    ASSERT_TRUE(answers_product_information(bus)) << run.output();

    // The display's own instances, commanded to all every 100 ms: device instance lower and
    // upper bits, system instance (a 12-byte group function: two fast-packet frames).
    const uint8_t device = claim.data[4], system = claim.data[7] & 0x0F;
    const std::vector<uint8_t> command = {1,    0x00,
                                          0xEE, 0x00,
                                          0xF8, 3,
                                          3,    static_cast<uint8_t>(device & 0x07),
                                          4,    static_cast<uint8_t>(device >> 3),
                                          8,    system};
    uint8_t sequence = 0;
    uint64_t next_command = 0;
    auto stream = [&] {
        if (monotonic_us() < next_command) return;
        next_command = monotonic_us() + 100000;
        const uint8_t counter = static_cast<uint8_t>((sequence++ & 7) << 5);
        bus.send(
            126208, 255,
            {counter, 12, command[0], command[1], command[2], command[3], command[4], command[5]},
            3);
        bus.send(126208, 255,
                 {static_cast<uint8_t>(counter | 1), command[6], command[7], command[8], command[9],
                  command[10], command[11], 0xFF},
                 3);
    };
    // Ten requests for the shared brightness, each answered while the stream goes on.
    auto brightness = [](const CanFrame& f) {
        const Mq2kHeader h = mq2k_id_decode(f.id);
        return h.pgn == 65291 && h.source == DISPLAY;
    };
    int answered = 0;
    for (int i = 0; i < 10; ++i) {
        bus.until({}, 150, stream);
        ASSERT_TRUE(bus.send(59904, DISPLAY, {0x0B, 0xFF, 0x00}));
        if (bus.until(brightness, 5000, stream)) answered++;
    }
    EXPECT_EQ(answered, 10);
    ASSERT_TRUE(bus.every_node_claims_again(30000)) << "waited 30 s for every node's claim";
    const auto display = bus.claimed().find(mq2k_name_read(claim.data));
    ASSERT_NE(display, bus.claimed().end());
    EXPECT_EQ(display->second, std::set<uint8_t>{DISPLAY});
    EXPECT_EQ(run.stop(), 0);
}

}  // namespace
