// Hostile and broken nodes beside a healthy engine module: the display keeps decoding the
// engine while others flood the bus, claim its address over and over, and send malformed
// group functions and transport sessions.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "n2k/mq2k_claim.h"
#include "n2k/mq2k_fast_packet.h"
#include "n2k/mq2k_transport.h"
#include "n2k/n2k.h"
#include "n2k/n2k_codes.h"
#include "n2k/n2k_rx.h"
#include "n2k/pgn.h"
#include "tests/n2k/n2k_fixture.h"
#include "tests/n2k/stack_harness.h"

namespace {

constexpr uint8_t DISPLAY = 128;
constexpr uint8_t ENGINE = 0x20;

class Robustness : public N2kFixture {
  protected:
    void SetUp() override {
        N2kFixture::SetUp();
        display = bus.add(test_name(500), DISPLAY,
                          std::vector<Mq2kPgnEntry>(n2k_pgn_table.begin(), n2k_pgn_table.end()));
        mq2k_on_message(display->stack, PGN_ENGINE_RAPID, rx_engine_rapid, nullptr);
        mq2k_on_message(display->stack, PGN_ENGINE_DYNAMIC, rx_engine_dynamic, nullptr);
        for (uint32_t pgn : {65311u, 65287u, 65288u})
            mq2k_on_group_function(display->stack, pgn, rx_command_ack, nullptr);
        bus.begin();
        bus.run(300);
    }

    // The engine's traffic for one 100 ms step: engine speed, and every fifth step the
    // engine parameters as a fast packet, each of its frames after a burst of the flooder's.
    void engine_step(int step, const std::function<void()>& flood) {
        const uint16_t raw = static_cast<uint16_t>(4000 + step);
        bus.inject(2, 127488, ENGINE, 255,
                   {0, static_cast<uint8_t>(raw), static_cast<uint8_t>(raw >> 8), 0xFF, 0xFF, 5,
                    0xFF, 0xFF});
        if (step % 5 != 0) return;
        std::vector<uint8_t> dynamic(26, 0xFF);
        dynamic[0] = 0;
        dynamic[5] = static_cast<uint8_t>(35315 + step);
        dynamic[6] = static_cast<uint8_t>((35315 + step) >> 8);
        for (uint8_t i = 0; i < 4; ++i) {
            flood();
            uint8_t f[8];
            mq2k_fp_frame(dynamic.data(), dynamic.size(), static_cast<uint8_t>(step / 5 & 7), i, f);
            bus.inject(2, 127489, ENGINE, 255, std::vector<uint8_t>(f, f + 8));
        }
    }

    TestBus bus;
    TestNode* display = nullptr;
};

TEST_F(Robustness, TheEngineIsDecodedWhateverElseIsOnTheBus) {
    const auto name_bytes = [](uint64_t n) {
        std::vector<uint8_t> b(8);
        mq2k_name_write(n, b.data());
        return b;
    };
    for (int step = 1; step <= 30; ++step) {
        for (int k = 0; k < 200; ++k) {
            // A flood of first frames of fast packets that never go on, from many senders.
            const uint8_t src = static_cast<uint8_t>(0x40 + k % 60);
            bus.inject(6, 130850, src, 255, {static_cast<uint8_t>(k << 5), 200, 1, 2, 3, 4, 5, 6});
            // Continuations out of nowhere.
            bus.inject(6, 127489, src, 255,
                       {static_cast<uint8_t>(k % 31 + 1), 1, 2, 3, 4, 5, 6, 7});
        }
        // A node that claims the display's address again and again, with a NAME that loses.
        bus.inject(6, 60928, 0x77, 255, name_bytes(test_name(900)));
        bus.inject(6, 60928, DISPLAY, 255, name_bytes(test_name(900)));
        // Malformed acknowledges and commands about the PGNs the display acknowledges.
        const std::vector<std::vector<uint8_t>> group = {
            {0x00, 3, 2, 0x1F, 0xFF},                       // too short for its parameters
            {0x20, 9, 2, 0x1F, 0xFF, 0x00, 0x00, 0xFF},     // announces 255 parameter codes
            {0x41, 2, 0x1F, 0xFF, 0x00, 0x00, 0xFF, 0xFF},  // a continuation without start
            {0x60, 6, 9, 0x1F, 0xFF, 0x00, 0xF8, 0xFF},     // an unknown function code
        };
        for (const auto& g : group)
            bus.inject(3, 126208, 0x33, DISPLAY, g);
        // Transport sessions that start and never send data, and stray data packets.
        bus.inject(7, MQ2K_PGN_TP_CM, 0x34, DISPLAY,
                   {MQ2K_TP_RTS, 0xF9, 0x06, 255, 0xFF, 0x10, 0xFF, 0x00});
        bus.inject(7, MQ2K_PGN_TP_CM, 0x35, 255, {MQ2K_TP_BAM, 100, 0, 15, 0xFF, 0x00, 0xEF, 0x01});
        bus.inject(7, MQ2K_PGN_TP_DT, 0x36, DISPLAY, {1, 2, 3, 4, 5, 6, 7, 8});
        // One node floods beginnings of every fast-packet message the display takes, between
        // each two frames of the engine's.
        engine_step(step, [&] {
            for (int k = 0; k < 50; ++k) {
                const uint8_t counter = static_cast<uint8_t>(k << 5);
                for (uint32_t pgn : {127489u, 130850u, 130838u, 126996u, 126464u, 126208u})
                    bus.inject(7, pgn, 0x50, DISPLAY, {counter, 223, 1, 2, 3, 4, 5, 6});
            }
        });
        bus.run(100);
    }
    EXPECT_EQ(value(LIVE_ENGINE_SPEED), (4000 + 30) * 0.25f);
    EXPECT_NEAR(value(LIVE_COOLANT_TEMPERATURE), (35315 + 30) / 100.0f - 273.15f, 1e-3);
    EXPECT_EQ(mq2k_state(display->stack), MQ2K_STATE_ONLINE);
    EXPECT_EQ(mq2k_address(display->stack), DISPLAY);
    EXPECT_EQ(n2k_steering_command_ok(), 1u) << "no malformed acknowledge counted";
}

}  // namespace
