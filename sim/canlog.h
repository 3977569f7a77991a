// Recorded CAN traffic: candump log lines, SocketCAN pcap files and the message-level text
// lines of NMEA 2000 recorders ("timestamp,priority,pgn,source,destination,length,hex,...",
// long messages already reassembled; the time stamp as "2016-04-09T16:41:09.078Z" or
// "2016-04-09-16:41:09.078").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "can/canport.h"

struct CanLogFrame {
    uint64_t time_us;
    CanFrame frame;
};

struct N2kLogMessage {
    uint64_t time_us;
    uint8_t priority;
    uint32_t pgn;
    uint8_t source;
    uint8_t destination;
    std::vector<uint8_t> data;
};

// "ID#DATA" as cansend takes it: 3 hex digits for an 11-bit identifier, 8 for a 29-bit one,
// then up to 8 bytes in hex (dots allowed between them), or "R" for a remote frame.
bool canlog_parse_frame(const char* text, CanFrame* out);
// "(seconds.micros) iface ID#DATA"; iface may be null.
bool canlog_parse_candump(const char* line, CanLogFrame* out, std::string* iface);
// The candump log line of a frame, without a line end: upper-case hex, 8-digit 29-bit ids.
std::string canlog_format_candump(const CanFrame& frame, uint64_t time_us, const char* iface);

// Every frame of a pcap file of link type 227 (SocketCAN, identifier in network byte order).
// False when the file cannot be read or is not such a capture.
bool canlog_read_pcap(const std::string& path, std::vector<CanLogFrame>* out);
bool canlog_is_pcap(const std::string& path);

bool canlog_parse_message(const char* line, N2kLogMessage* out);
