// Recorded CAN traffic: candump log lines, SocketCAN pcap files, the message-level text lines
// of NMEA 2000 recorders ("timestamp,priority,pgn,source,destination,length,hex,...", long
// messages already reassembled; the time stamp as "2016-04-09T16:41:09.078Z" or
// "2016-04-09-16:41:09.078") and the frame lines USB and network gateways log
// ("16:41:09.078 R 09F80115 A0 7D E6 ...", R received, T transmitted).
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
// The message line of a message, without a line end: UTC time stamp to the millisecond,
// lower-case hex bytes.
std::string canlog_format_message(const N2kLogMessage& m);

// "hh:mm:ss.mmm R|T ID B0 B1 ...": the time of day in microseconds since midnight; an
// identifier of more than 3 hex digits is a 29-bit one.
bool canlog_parse_gateway(const char* line, CanLogFrame* out);

// What a text line is, told by its content alone.
enum class CanLogLine { candump, gateway, message, other };
CanLogLine canlog_line_kind(const char* line);

// PGNs that travel as fast packets on the boats helmsim knows, and the common long ones of
// navigation equipment; a recording's frames of these are reassembled into one message.
bool canlog_fast_packet_pgn(uint32_t pgn);
