// The simulated I/O board as a pure state machine: bytes from the display in, bytes to the
// display out, reports due by the clock passed in. The pty, thread and control socket around it
// live in ioboard_sim.cpp.
//
// It behaves as the real board: a bootloader (version reply, guard-checked restart, erase,
// program and checksum of its own flash, start of the application) and an application that
// streams the reports of the banks asked for with "$T", with values from a scenario, and takes
// the configuration commands M, Q, E, D. Faults are switched on by control commands.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/ioboard_protocol.h"

struct SimBoardScenario {
    float battery = 13.8f;  // volts at the boat's supply, before the board's input diode
    std::array<float, 8> voltages = {12.0f, 5.0f, 3.3f, 13.6f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 14> senders = {};  // ohms, read by inputs configured resistive
    std::array<float, 14> inputs = {};   // volts, read by the other inputs
    std::array<bool, 4> switches = {};
    float frequency = 0.0f;  // Hz at the frequency input
};

struct SimBoardConfig {
    int hardware = 2;  // 0 answers the short version reply; 1 sends "s" in place of "k"
    int bootloader = 3;
    float input_drop = 0.85f;    // the keypad board's supply diode; 0 on the touch board
    std::vector<uint8_t> image;  // initial application (a firmware image), empty for none
    SimBoardScenario scenario;
};

// A fault that fires at one address (or any address with -1) a number of times (0: always).
struct SimAddressFault {
    int32_t address = -2;  // -2: off
    int remaining = 0;
};

struct SimBoardFaults {
    bool powered = true;
    bool silent = false;
    bool garbage = false;
    bool bad_checksum = false;
    bool wrong_length = false;
    int app_version = -1;  // reported in place of the flash's, -1 for the real one
    // program-corrupt: the byte is acknowledged but stored with its lowest bit flipped.
    SimAddressFault erase_fail, program_fail, program_mute, program_corrupt;
};

// One change of an output level, as the display's E and D commands set it.
struct SimOutputChange {
    uint32_t at_ms;
    int output;  // 1..8
    uint8_t level;
};

struct SimBoardStats {
    int boot_entries = 0;
    int erases = 0;
    int programs = 0;
    int checksums = 0;
    int starts = 0;
    int reports = 0;
    int config_commands = 0;          // M, Q, E, D
    std::vector<uint32_t> erase_log;  // sector addresses in the order asked
    std::vector<std::string> t_log;   // every "$T" as received
    // The latest output changes (at most SIM_OUTPUT_LOG_MAX), oldest first.
    std::vector<SimOutputChange> output_log;
};

constexpr size_t SIM_OUTPUT_LOG_MAX = 256;

// After power-up the bootloader waits this long for the display before it starts the
// application it holds; a display that speaks to it meanwhile keeps it in the bootloader.
constexpr uint32_t SIM_BOARD_BOOT_WAIT_MS = 2000;

struct SimBoard {
    SimBoardConfig config;
    SimBoardFaults faults;
    SimBoardStats stats;
    SimBoardScenario scenario;
    std::array<uint8_t, 0x10000> flash{};
    bool in_application = false;
    bool boot_waiting =
        false;  // powered up, the bootloader waiting before it starts the application
    uint32_t boot_wait_end = 0;
    int banks = 0;  // 0: not streaming
    uint8_t resistive[2] = {0, 0};
    uint8_t range[2] = {0, 0};
    std::array<uint8_t, 8> levels{};
    uint8_t setting = 0xFF;
    uint16_t switch_counts[4] = {};
    std::array<uint32_t, 16> next_due{};
    uint32_t garbage_seed = 12345;
    uint32_t now = 0;  // the clock of the last input or tick
    SentenceFramer framer;
    std::string out;
};

void ioboard_sim_board_init(SimBoard* b, const SimBoardConfig& config);
// Bytes written by the display.
void ioboard_sim_board_input(SimBoard* b, const uint8_t* data, size_t size, uint32_t now_ms);
// Appends the reports that are due.
void ioboard_sim_board_tick(SimBoard* b, uint32_t now_ms);
// A control line ("off", "program-fail 0x7C10 1", "sender 3 120", "status", ...); returns the
// answer, starting with "ok" or "error". "outputs" answers the eight output levels
// ("ok 00 FF 00 ..."); "output-log" the recorded changes ("ok T:N:LL ...", T in ms).
std::string ioboard_sim_board_control(SimBoard* b, const std::string& line);
// The application version the board holds: the trailer's version when the trailer's checksum
// matches the flash, as the bootloader checks before it starts anything; 0xFF otherwise.
uint8_t ioboard_sim_board_application(const SimBoard* b);

// Internal to the simulator: the streamed reports (ioboard_sim_reports.cpp).
void ioboard_sim_board_reports(SimBoard* b, uint32_t now_ms);
void ioboard_sim_board_emit(SimBoard* b, const std::string& body);
