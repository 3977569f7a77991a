// The text file of a recorded run ("helmsim record", "helmsim replay"): one line per event, in
// time order, the time in seconds since the display started, then what happened:
//   12.345678 can1 engine 09F20120#0011223344556677   a frame on a bus and the node that sent it
//   12.400000 key 3 down                              a front key pressed (or "up")
//   12.410000 board 24 31 2C 30 0D                    bytes the I/O board sent to the display
// '#' starts a comment line (the header names the boat and the product).
#pragma once

#include <cstdint>
#include <string>

#include "can/canport.h"

enum class RecordKind { frame, key, board };

struct RecordLine {
    uint64_t time_us = 0;
    RecordKind kind = RecordKind::frame;
    int port = 1;        // frame
    std::string sender;  // frame: the client's name on the bus
    CanFrame frame{};    // frame
    int key = 0;         // key: 1..5
    bool down = false;   // key
    std::string bytes;   // board
};

// The display's name on the bus: its frames are recorded but never replayed.
constexpr const char* RECORDING_DISPLAY_NAME = "helmdisplay";

std::string recording_format(const RecordLine& line);
// False for a line that is none of the three forms (comments and blank lines included).
bool recording_parse(const char* line, RecordLine* out);
