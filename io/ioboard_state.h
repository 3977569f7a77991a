// The link's state block, shared by the files of the I/O board module (link thread, firmware
// update, reply handling, accessors) and by nothing else. One instance lives in
// ioboard_link.cpp. Its mutex guards the values (v), which the accessors share with the link
// thread, and is held only for work in memory: never across a write to the port or to standard
// output, a file read or a sleep. The rest belongs to the link thread, or to start-up and
// teardown before it runs and after it ended.
#pragma once

#include <atomic>
#include <cstdint>

#include "io/ioboard_protocol.h"
#include "os/mutex.h"

constexpr int IOBOARD_INPUTS = 14;
constexpr int IOBOARD_INPUTS_PER_BANK = 7;
constexpr int IOBOARD_REFS = 5;
constexpr int IOBOARD_OUTPUTS = 8;
constexpr int IOBOARD_SWITCHES = 4;

// Received-reply bits.
constexpr uint32_t IOBOARD_GOT_L = 0x01;
constexpr uint32_t IOBOARD_GOT_I = 0x02;
constexpr uint32_t IOBOARD_GOT_K = 0x04;
constexpr uint32_t IOBOARD_GOT_E = 0x08;
constexpr uint32_t IOBOARD_GOT_S = 0x10;
constexpr uint32_t IOBOARD_GOT_G = 0x20;
constexpr uint32_t IOBOARD_GOT_P = 0x40;
constexpr uint32_t IOBOARD_GOT_SUPPLY = 0x80;  // "s", hardware version 1
constexpr uint32_t IOBOARD_GOT_O = 0x100;
constexpr uint32_t IOBOARD_GOT_J = 0x200;
constexpr uint32_t IOBOARD_GOT_N = 0x400;
constexpr uint32_t IOBOARD_GOT_D = 0x800;
constexpr uint32_t IOBOARD_GOT_R = 0x1000;
constexpr uint32_t IOBOARD_GOT_H = 0x2000;
// Complete sets: bank A, bank A of a hardware-1 board (s in place of k), both banks.
constexpr uint32_t IOBOARD_SET_BANK_A = 0x7F;
constexpr uint32_t IOBOARD_SET_BANK_A_HW1 = 0xFB;
constexpr uint32_t IOBOARD_SET_BOTH = 0x3F7F;

// What the board reported, kept as received (smoothed where the conversion needs it).
struct IoboardRaw {
    uint16_t ref[2][IOBOARD_REFS];  // k (bank A) and n (bank B)
    float ref_smoothed[2][IOBOARD_REFS];
    uint16_t bank_ref[2];    // field 0 of I and J
    uint16_t bank_extra[2];  // field 8 of I and J
    uint16_t input[IOBOARD_INPUTS];
    float input_smoothed[IOBOARD_INPUTS];
    float input_value[IOBOARD_INPUTS];         // converted, before the public copy
    uint16_t supply[IOBOARD_INPUTS_PER_BANK];  // s report, hardware version 1
    uint8_t resistive_mask[2];                 // L and O as reported
    uint8_t range_mask[2];
    uint8_t levels[IOBOARD_OUTPUTS];  // e and d as reported
    uint8_t setting;
    uint16_t s_fields[6];  // S: voltages 1..4, battery, reference
    uint16_t r_fields[4];  // R: voltages 5..8
    uint16_t period;
};

// Everything a re-initialisation clears.
struct IoboardValues {
    uint32_t product_id = 0;
    int link_state = 0;  // 0 = board not (yet) running its application, 1 = running
    int sub_state = 0;   // in state 1: 0 = version check pending, 1 = streaming
    uint32_t replies = 0;
    uint8_t bootloader_version = 0;
    uint8_t application_version = 0;
    uint8_t hardware_version = 0;
    int banks_sent = 0;
    int banks_requested = 1;
    int mode = 0;
    int mode_requested = 0;
    uint32_t stream_start_s = 0;
    bool settled = false;

    float ref_filter[IOBOARD_REFS] = {};
    float input_filter[IOBOARD_INPUTS] = {};
    uint16_t resistive_mask = 0;  // wanted, bit n-1 = input n
    uint16_t range_mask = 0;
    uint8_t levels[IOBOARD_OUTPUTS] = {};  // wanted
    uint8_t setting = 0xFF;

    IoboardRaw raw = {};
    float input_public[IOBOARD_INPUTS] = {};
    float battery = 0;
    float voltage[8] = {};
    uint8_t switch_state[IOBOARD_SWITCHES] = {};  // switches 1, 2, 3, 4
    uint16_t switch_count[IOBOARD_SWITCHES] = {};
    float period_value = 0;
    float frequency = 0;
};

// What the link decided under the mutex and does once it has released it: the sentence for the
// board and the line for standard output, so that the mutex, which the main loop takes, is never
// held across a write to the port or to the output. Link thread (or the probe) only; "" when
// there is nothing to do.
struct IoboardDeferred {
    char command[255] = "";   // body of one sentence, from "$"
    char message[1152] = "";  // one line, with its line end
};

struct IoboardState {
    OsMutex mutex = nullptr;
    uint8_t* firmware = nullptr;  // the loaded image, IOBOARD_IMAGE_SIZE bytes; kept for the run
    bool running = false;         // start-up and teardown's, under their own lock
    std::atomic<bool> stop{false};
    std::atomic<bool> flashing{false};
    IoboardValues v;
    uint32_t last_report_ms = 0;  // link thread: when the last whole report arrived

    uint8_t rx[10240];
    int rx_fill = 0;
    int rx_pos = 0;
    SentenceFramer framer;
    char tx[255 + 5];  // 254 characters, "*", two digits, CR, zero
    IoboardDeferred deferred;
};

// The module's one instance.
IoboardState& ioboard_state();

// Link operations, on the link thread (or the probe) without the mutex unless noted.
// Formats at most 254 characters, frames and writes them to port 2; success regardless of
// the write, as a lost command is repeated by the protocol.
int ioboard_send(IoboardState& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Under the mutex: the sentence to send, and the line to print, once it is released. One of
// each at a time: a second before ioboard_flush_deferred replaces the first.
void ioboard_defer_command(IoboardState& s, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void ioboard_defer_message(IoboardState& s, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Without the mutex: sends the deferred sentence, then prints the deferred line, in the order
// the link decided them, and forgets both.
void ioboard_flush_deferred(IoboardState& s);
// Drops what the port and the receive buffer hold, so that an answer is never matched with
// something sent before the command.
void ioboard_discard_input(IoboardState& s);
// The next valid sentence (zero-terminated, in s.framer.text); 0 after a second without one.
int ioboard_receive(IoboardState& s, const char** sentence);
int ioboard_query_version(IoboardState& s, int* in_bootloader, int* bootloader, int* application,
                          int* hardware);
// Discard, "$x", 250 ms, link state 1 with the version check pending.
void ioboard_start_application(IoboardState& s);

// Firmware update (ioboard_firmware.cpp). Loading runs from ioboard_init before the link thread
// starts, without the mutex: nothing else reads the image.
int ioboard_load_firmware(IoboardState& s);
int ioboard_flash(IoboardState& s);

// Reply handling (ioboard_reports.cpp), under the mutex, for every sentence but the version
// reply; may defer one corrective command and one message (ioboard_flush_deferred sends and
// prints them). True when the sentence was a whole report of a known kind (or the
// acknowledgement of "$T").
bool ioboard_handle_reply(IoboardState& s, const char* sentence);
// The data-valid rule, under the mutex.
bool ioboard_valid_locked(const IoboardValues& v);
// Battery reading times the correction factor of the board's divider.
float ioboard_correct_battery(float volts);
