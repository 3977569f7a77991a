// Recorded CAN traffic: candump log lines, SocketCAN pcap and pcapng files, the message-level text
// lines of NMEA 2000 recorders ("timestamp,priority,pgn,source,destination,length,hex,...", long
// messages already reassembled; the time stamp as "2016-04-09T16:41:09.078Z" or
// "2016-04-09-16:41:09.078") and the frame lines USB and network gateways log
// ("16:41:09.078 R 09F80115 A0 7D E6 ...", R received, T transmitted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "can/canport.h"
#include "n2k/mq2k_fast_packet.h"

struct CanLogFrame {
    uint64_t time_us;
    CanFrame frame;
    uint32_t origin = 0;  // where it came from: its line of a text file, its record of a capture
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

// True when the bytes begin as a pcap or pcapng capture does.
bool canlog_is_capture(const std::string& bytes);
// Every CAN frame of a pcap capture of link type 227 (SocketCAN, identifier in network byte
// order), or of the interfaces of that link type in a pcapng capture (sections of either byte
// order, time stamps at each interface's resolution); error frames are left out. False with
// the reason when the bytes are no such capture or break off inside a record.
bool canlog_read_capture(const std::string& bytes, std::vector<CanLogFrame>* out, std::string* why);
// The same of a file.
bool canlog_read_pcap(const std::string& path, std::vector<CanLogFrame>* out);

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

// PGNs that travel as fast packets: the proprietary fast-packet range (126720, 130816..131071)
// and the standard ones of engines, tanks and navigation equipment. The one list by which
// candump reassembles recorded frames into messages and canplay frames recorded messages.
bool canlog_fast_packet_pgn(uint32_t pgn);

// The frames of one recorded message, by its PGN's kind: fast packets for a fast-packet PGN,
// however short the message, and for any message longer than a frame; one frame otherwise. The
// fast-packet sequence counts per source and PGN in *sequences. False when the message is
// longer than a fast packet holds.
using CanLogSequences = std::map<uint64_t, uint8_t>;
bool canlog_frame_message(const N2kLogMessage& m, CanLogSequences* sequences,
                          std::vector<CanLogFrame>* out);

// The frames of a recording of any form canplay reads: a pcap or pcapng capture, or text lines
// of the candump, gateway and message forms, mixed, each told by its content (a line of none
// is counted in *skipped; gateway lines, which carry the time of day only, go on into the next
// day after midnight). *capture says which it was. False with the reason for a capture that
// cannot be read; a text of no known line yields no frames.
bool canlog_read_any(const std::string& bytes, std::vector<CanLogFrame>* out, unsigned* skipped,
                     bool* capture, std::string* why);

// A pcap capture of the frames (link type 227, SocketCAN; microsecond time stamps), as
// canlog_read_capture reads it back.
std::string canlog_write_pcap(const std::vector<CanLogFrame>& frames);

// Frames into NMEA 2000 messages: a single frame at once, a fast packet (by
// canlog_fast_packet_pgn) when its last frame came; 11-bit and remote frames are none. The one
// reassembly of candump and convert.
struct CanLogReassembly {
    std::vector<Mq2kFastPacketSlot> slots = std::vector<Mq2kFastPacketSlot>(64);
    Mq2kFastPacketTable table{slots.data(), 64, 0, 0, 0};
    CanLogReassembly() = default;
    CanLogReassembly(const CanLogReassembly&) = delete;
    CanLogReassembly& operator=(const CanLogReassembly&) = delete;
};
// True when the frame, received at time_us, finished a message (*out).
bool canlog_reassemble(CanLogReassembly* r, const CanFrame& frame, uint64_t time_us,
                       N2kLogMessage* out);

// Replaying with the recording's timing: when each frame is due, counted from the replay's
// start. A stamp earlier than the one before (a capture that repeats itself, a frame dated days
// early) starts the pacing again from it: that frame is due with the one before, and the
// frames after it keep their distance from it.
struct CanLogPacer {
    bool started = false;
    uint64_t base_stamp_us = 0;  // the stamp that is due at base_due_us
    uint64_t base_due_us = 0;
    uint64_t last_stamp_us = 0;
    uint64_t last_due_us = 0;
};
// The frame's due time after the start; *back is true when its stamp went back.
uint64_t canlog_pace(CanLogPacer* pacer, uint64_t stamp_us, bool* back);
