// The simulated I/O board as a state machine: what it answers after its power comes back, and
// the control lines a run or a boat file's timeline gives it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "io/ioboard_protocol.h"
#include "sim/board/ioboard_firmware_image.h"
#include "sim/board/ioboard_sim_board.h"

namespace {

class SimBoardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SimBoardConfig config;
        config.image = ioboard_firmware_image(12, 64);
        ioboard_sim_board_init(board.get(), config);
    }
    // The display writes a sentence at now_ms; what the board answers, unframed.
    std::string say(const char* body, uint32_t now_ms) {
        char framed[64];
        const size_t n = ioboard_sentence_frame(framed, sizeof framed, body);
        board->out.clear();
        ioboard_sim_board_input(board.get(), reinterpret_cast<const uint8_t*>(framed), n, now_ms);
        std::string answer = board->out;
        const size_t star = answer.find('*');
        return star == std::string::npos ? answer : answer.substr(0, star);
    }
    std::string control(const std::string& line) {
        return ioboard_sim_board_control(board.get(), line);
    }
    std::string guard() {
        char z[16];
        std::snprintf(z, sizeof z, "$Z,%04x", IOBOARD_BOOT_GUARD);
        return z;
    }
    std::unique_ptr<SimBoard> board = std::make_unique<SimBoard>();
};

// The display finds the board by the bootloader-entry command, a pause and a version query.
// When the power comes back between the two, the command fell on a board without power; the
// query must still find the bootloader, or the display starts an update on the application,
// which refuses the erase.
TEST_F(SimBoardTest, PoweredUpItWaitsInItsBootloaderForTheDisplay) {
    ASSERT_EQ(say("$W", 0), "$W,m,0C,b,03,h,02") << "the application runs from the start";
    ASSERT_EQ(control("app-version 9"), "ok");
    ASSERT_EQ(control("off"), "ok");
    EXPECT_EQ(say(guard().c_str(), 100), "") << "no power, no answer";
    ioboard_sim_board_tick(board.get(), 200);
    ASSERT_EQ(control("on"), "ok");
    ioboard_sim_board_tick(board.get(), 300);
    EXPECT_EQ(say("$W", 350), "$W,b,03,m,09,h,02");
    // Spoken to, it stays there: an erase 5 s later is the bootloader's.
    ioboard_sim_board_tick(board.get(), 350 + SIM_BOARD_BOOT_WAIT_MS + 5000);
    EXPECT_EQ(say("$e,F700", 350 + SIM_BOARD_BOOT_WAIT_MS + 5000), "$e,0");
    EXPECT_EQ(board->stats.erases, 1);

    // Left alone after power-up, the bootloader starts the application it holds.
    SetUp();
    ioboard_sim_board_tick(board.get(), 1000);
    ASSERT_EQ(control("off"), "ok");
    ASSERT_EQ(control("on"), "ok");
    ioboard_sim_board_tick(board.get(), 1000 + SIM_BOARD_BOOT_WAIT_MS - 1);
    EXPECT_FALSE(board->in_application);
    ioboard_sim_board_tick(board.get(), 1000 + SIM_BOARD_BOOT_WAIT_MS);
    EXPECT_EQ(say("$W", 1010 + SIM_BOARD_BOOT_WAIT_MS), "$W,m,0C,b,03,h,02");
}

TEST_F(SimBoardTest, ControlLinesOutsideWhatTheyTakeAreRefusedAndChangeNothing) {
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"frobnicate",
         "error: unknown command 'frobnicate' (helmsim ioboard DIR help lists the "
         "commands)"},
        {"voltage 9 3", "error: voltage takes 1..8 VOLTS (0..60)"},
        {"voltage 1.5 3", "error: voltage takes 1..8 VOLTS (0..60)"},
        {"voltage 8", "error: voltage takes 1..8 VOLTS (0..60)"},
        {"sender 15 100", "error: sender takes 1..14 OHMS (0..100000)"},
        {"switch 1 2", "error: switch takes 1..4 0|1"},
        {"battery -1", "error: battery takes VOLTS (0..60)"},
        {"battery nan", "error: battery takes VOLTS (0..60)"},
        {"app-version 256", "error: app-version takes V (0..255)"},
        {"silent on", "error: silent takes nothing after it"},
        {"program-fail 0x10000",
         "error: program-fail takes [ADDR (-1, 0..0xFFFF) [N (0..1000000)]]"},
        {"program-fail -1 1 2",
         "error: program-fail takes [ADDR (-1, 0..0xFFFF) [N (0..1000000)]]"},
    };
    const std::string before = control("status");
    const SimBoardScenario scenario = board->scenario;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(control(c.line), c.answer);
    }
    EXPECT_EQ(control("status"), before);
    EXPECT_EQ(board->scenario.voltages, scenario.voltages);
    EXPECT_EQ(board->faults.program_fail.address, -2);
    // And within them, each does what it says.
    EXPECT_EQ(control("voltage 8 24.5"), "ok");
    EXPECT_FLOAT_EQ(board->scenario.voltages[7], 24.5f);
    EXPECT_EQ(control("program-fail 0x7C10 2"), "ok");
    EXPECT_EQ(board->faults.program_fail.address, 0x7C10);
    EXPECT_EQ(board->faults.program_fail.remaining, 2);
    EXPECT_EQ(control("erase-fail"), "ok");
    EXPECT_EQ(board->faults.erase_fail.address, -1) << "any address";
}

}  // namespace
