// The display as a node of the NMEA 2000 network on CAN port 1: its identity and PGN table,
// the discovery of the engine management module, and the messages it sends (brightness,
// winterization, commands to the throttle, steering and engine modules, tank configuration).
//
// n2k_setup runs once on the main thread at start-up. The transmit functions run on the main
// thread (page code); each sends only once set up and while the stack is online, and reports
// false when it sent nothing. None blocks: messages are queued for the stack's output thread,
// or sent from the caller's thread where said.
#pragma once

#include <cstdint>

#include "n2k/mq2k.h"

constexpr int N2K_PORT = 1;
constexpr uint32_t N2K_BITRATE = 250000;

// ---- Device set-up ---------------------------------------------------------------------------

// Identity, table and handlers to the stack, the stack started, the discovery timer started.
// Does nothing when done already.
void n2k_setup();
// The NAME from the unit number and the current settings.
uint64_t n2k_build_name();
// After the operator changed an instance or the engine position: claims again with the new
// NAME at 128 + engine position. Main thread.
void n2k_reclaim();
bool n2k_is_online();
// 0 no engine management module seen yet, 1 first generation, 2 second generation.
uint8_t n2k_engine_system_type();
// Stops the stack and closes both CAN ports (teardown).
void n2k_close();

// The display's PGN table.
constexpr int N2K_TABLE_ENTRIES = 21;
extern const Mq2kPgnEntry n2k_pgn_table[N2K_TABLE_ENTRIES];

// Handlers the set-up gives the stack (exposed for tests).
void n2k_request_product_info();  // software timer, until it sent once
void n2k_on_address_claim(int port, const Mq2kClaim* claim);
int n2k_on_name_command(int port, uint32_t upper_name, uint32_t result[2]);
int rx_product_info(const Mq2kMessage* message);
// Forgets the module generation and the started flag (tests).
void n2k_reset_for_test();

// ---- Transmitted PGNs ------------------------------------------------------------------------

// Input thread: the stack asks for 65291, 65310 or 130836.
int n2k_answer_request(int port, uint32_t pgn);
bool n2k_send_backlight();
bool n2k_send_winterization();
// value 1 selects the foot throttle, 0 the hand throttle; "a" after 65287 messages, "b" after
// 65288 messages (n2k_throttle_message_kind).
bool n2k_cmd_throttle_select_a(uint16_t value);
bool n2k_cmd_throttle_select_b(uint16_t value);
// value 1: trim assist on.
bool n2k_cmd_trim_assist(uint16_t value);
// Power steering assist level 1 maximum, 2 medium, 3 minimum; sent from the caller's thread.
bool n2k_cmd_assist_level(uint32_t level);
bool n2k_cmd_assist_level_alt(uint32_t level);
// The steering units a command went to, by address.
struct N2kSteeringTargets {
    uint8_t count;
    uint8_t address[2];
};
// Calibration steps of the trim and tilt end points; true when at least one steering unit got
// the command. sent_to, when given, names every unit that got it.
bool n2k_cmd_trim_calibration(uint32_t step, N2kSteeringTargets* sent_to = nullptr);
bool n2k_cmd_tilt_calibration(uint32_t step, N2kSteeringTargets* sent_to = nullptr);
// Tank sender configuration (fluid calibration): codes are 4-bit, 15 for none; capacity in
// 0.1 L. True when sent.
bool n2k_send_tank_config(uint32_t tank, uint8_t fluid_type, uint8_t code_a, uint8_t code_b,
                          uint32_t capacity);

// ---- State kept by the receive handlers ------------------------------------------------------

// 0 after a 65287 message, 1 after a 65288 message: which throttle command the mode page sends.
uint32_t n2k_throttle_message_kind();
// Result of the last acknowledgement of a command about 65311: 1 accepted, 0 refused.
uint32_t n2k_steering_command_ok();
// How many acknowledgements about 65311 arrived so far; read before a command is sent, it tells
// whether the steering unit has answered that command since (its verdict then is
// n2k_steering_command_ok).
uint32_t n2k_steering_acknowledgements();
// The same for the acknowledgements from one address: how many about 65311 it has sent and the
// verdict of its last (1 accepted, 0 refused; 1 before any), so that a command sent to several
// steering units counts as taken only when each of them took it.
struct N2kSteeringAnswer {
    uint32_t acknowledgements;
    uint32_t ok;
};
N2kSteeringAnswer n2k_steering_answer_from(uint8_t address);

// Where the handler of the fault bitmaps reports: one call per message taken, with its group,
// source and bitmap (bit b of byte k is the state of fault code 8k + b + 1). The sink reports
// each code that has a row in the fault table, in that order, and then ends the message, all
// at once, so that a message of 29 bytes takes one lock and one clock reading instead of one
// per fault. Set once at start-up by the fault display; until then fault bitmaps are decoded
// and dropped.
using N2kFaultSink = void (*)(uint32_t group, uint32_t source, const uint8_t* bitmap,
                              uint32_t bytes);
void n2k_set_fault_sink(N2kFaultSink sink);
