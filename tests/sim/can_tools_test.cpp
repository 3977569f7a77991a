// The recorded-traffic formats and helmsim's CAN tools against a bus of the test's own.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "can/can_io.h"
#include "can/canport.h"
#include "can/simbus.h"
#include "n2k/mq2k_fast_packet.h"
#include "os/clock.h"
#include "os/root.h"
#include "sim/bus/canbus.h"
#include "sim/bus/canbus_client.h"
#include "sim/bus/canlog.h"
#include "tests/support/test_support.h"

namespace {

// Waits until the bus of port 1 knows at least count clients, for 30 s at most: a client that
// connects is known only once the bus thread took its connection, which a busy machine delays.
bool wait_for_clients(int count) {
    // The elapsed time is the unsigned difference of two clock_ms() values, so it stays right when
    // the 32-bit clock passes its end and starts at 0 again.
    const uint32_t start = clock_ms();
    // count is the total the bus should know, not how many more should come. Callers that add a
    // client therefore pass the old total plus what they add.
    while (canbus_clients(1) < count && clock_ms() - start < 30000)
        usleep(1000);
    // Asked once more after the loop, so a client taken just as the time ran out still counts. On
    // false the caller decides: some tests assert on the number afterwards, others go on to checks
    // that would fail without the client.
    return canbus_clients(1) >= count;
}

// The number of identifier digits chooses the frame format: three make an 11-bit identifier, eight
// a 29-bit one, and four are refused. Within a format the value is checked too: 800 is 2048, one
// above the 11-bit limit of 7FF, and 3FFFFFFF is above 1FFFFFFF.
TEST(CanLog, FramesInCandumpSyntax) {
    const struct {
        const char* text;
        bool ok;
        uint32_t id;
        int extended, remote, length;
    } cases[] = {
        {"18EEFF80#0011223344556677", true, 0x18EEFF80, 1, 0, 8},
        {"123#DEADBEEF", true, 0x123, 0, 0, 4},
        {"123#", true, 0x123, 0, 0, 0},
        {"09F20101#01.02.03", true, 0x09F20101, 1, 0, 3},
        {"7FF#R", true, 0x7FF, 0, 1, 0},
        {"800#00", false, 0, 0, 0, 0},                  // beyond 11 bits
        {"3FFFFFFF#00", false, 0, 0, 0, 0},             // beyond 29 bits
        {"1234#00", false, 0, 0, 0, 0},                 // 4 digits
        {"123#001122334455667788", false, 0, 0, 0, 0},  // 9 bytes
        {"123#0", false, 0, 0, 0, 0},                   // half a byte
        {"123", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A zeroed frame for each row, so that nothing of the row before can satisfy this row's
        // checks.
        CanFrame f{};
        ASSERT_EQ(canlog_parse_frame(c.text, &f), c.ok);
        // A refused text promises nothing about the frame, so its fields are compared only for
        // accepted rows.
        if (!c.ok) continue;
        EXPECT_EQ(f.id, c.id);
        EXPECT_EQ(f.extended, c.extended);
        EXPECT_EQ(f.remote, c.remote);
        EXPECT_EQ(f.length, c.length);
    }
    CanLogFrame line{};
    std::string iface;
    // The time is a count of microseconds: 1 second and 404000 microseconds make 1404000. The
    // interface name comes back apart from the frame, and so the formatter below can write can1
    // where the line read said vcan0.
    ASSERT_TRUE(
        canlog_parse_candump("(0000000001.404000) vcan0 09F20101#A01A004006670D0B", &line, &iface));
    EXPECT_EQ(line.time_us, 1404000u);
    EXPECT_EQ(iface, "vcan0");
    EXPECT_EQ(canlog_format_candump(line.frame, line.time_us, "can1"),
              "(0000000001.404000) can1 09F20101#A01A004006670D0B");
    // Three digits keep their leading zero on the way back, since 0AB and 000000AB are different
    // identifiers on the bus. Lower-case hex is read, upper-case is written, and 12 microseconds
    // are padded to .000012.
    CanFrame standard{};
    ASSERT_TRUE(canlog_parse_frame("0AB#ff", &standard));
    EXPECT_EQ(canlog_format_candump(standard, 12, "can0"), "(0000000000.000012) can0 0AB#FF");
}

TEST(CanLog, MessageLines) {
    // m is the reference for the stamp rows below, which compare their data with it. The lines
    // that must be refused are parsed into m too, and for that reason come last.
    N2kLogMessage m;
    ASSERT_TRUE(canlog_parse_message(
        "2016-04-09T16:41:09.078Z,2,127250,15,255,8,ff,2b,c2,ff,7f,ff,7f,fd", &m));
    EXPECT_EQ(m.priority, 2);
    EXPECT_EQ(m.pgn, 127250u);
    EXPECT_EQ(m.source, 15);
    EXPECT_EQ(m.destination, 255);
    EXPECT_EQ(m.data, (std::vector<uint8_t>{0xFF, 0x2B, 0xC2, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD}));
    // Only the part below a second is checked by number, .078 being 78000 microseconds. The whole
    // seconds are covered by comparing the other stamp forms with this one.
    EXPECT_EQ(m.time_us % 1000000, 78000u);
    const uint64_t at = m.time_us;
    // The time stamp forms recorders write, both at the same instant.
    const struct {
        const char* stamp;
        bool ok;
    } stamps[] = {
        {"2016-04-09T16:41:09.078Z", true}, {"2016-04-09-16:41:09.078", true},
        {"2016-04-09T16:41:09.078", true},  {"2016-04-09 16:41:09.078", false},
        {"2016-04-09:16:41:09.078", false}, {"16:41:09.078", false},
    };
    // The same message behind each stamp, so a refusal can only come from the stamp. A T or a dash
    // may join date and time and the final Z may be absent; a space, a colon or a missing date is
    // refused.
    for (const auto& c : stamps) {
        SCOPED_TRACE(c.stamp);
        N2kLogMessage stamped{};
        const std::string line =
            std::string(c.stamp) + ",2,127250,15,255,8,ff,2b,c2,ff,7f,ff,7f,fd";
        ASSERT_EQ(canlog_parse_message(line.c_str(), &stamped), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(stamped.time_us, at);
        EXPECT_EQ(stamped.pgn, 127250u);
        EXPECT_EQ(stamped.data, m.data);
    }
    // The length field says 8 and two bytes follow. Taking the two would turn a line cut short
    // into a different, valid-looking message.
    EXPECT_FALSE(canlog_parse_message("2016-04-09T16:41:09.078Z,2,127250,15,255,8,ff,2b", &m))
        << "fewer bytes than the length says";
    // 262161 is above 262143, the largest number the 18 PGN bits of a 29-bit identifier can hold,
    // so no frame could carry it.
    EXPECT_FALSE(canlog_parse_message("2016-04-09T16:41:09.078Z,0,262161,0,0,1,01", &m))
        << "not a PGN";
}

TEST(CanLog, GatewayLines) {
    // A gateway line has a time of day and no date, so time_us counts from midnight: 16:41:09.078
    // is 57600 + 2460 + 9 = 60069 seconds and 78000 microseconds, which makes 60069078000. Leading
    // blanks, tabs between the fields and a trailing carriage return are accepted; R and T both
    // give a frame.
    const struct {
        const char* line;
        bool ok;
        uint64_t time_us;
        uint32_t id;
        int extended, length;
    } cases[] = {
        {"16:41:09.078 R 09F80115 a0 7d e6 18 c3 5c 01 ff", true, 60069078000, 0x09F80115, 1, 8},
        {"00:00:00.000 T 0CF00400 FF FF", true, 0, 0x0CF00400, 1, 2},
        {"23:59:59.999 R 1DEFFF00", true, 86399999000, 0x1DEFFF00, 1, 0},
        {"  07:05:01.250 R 123 01 02 03\r", true, 25501250000, 0x123, 0, 3},
        {"16:41:09.078\tR\t09F80115\ta0\t7d", true, 60069078000, 0x09F80115, 1, 2},
        {"16:41:09.078 X 09F80115 a0", false, 0, 0, 0, 0},  // no direction
        {"24:00:00.000 R 09F80115 a0", false, 0, 0, 0, 0},  // no such hour
        {"16:41:09.078 R 3FFFFFFF a0", false, 0, 0, 0, 0},  // beyond 29 bits
        {"16:41:09.078 R 09F80115 a0 7d e6 18 c3 5c 01 ff 00", false, 0, 0, 0, 0},  // 9 bytes
        {"16:41:09.078 R 09F80115 a07d", false, 0, 0, 0, 0},  // bytes run together
        {"16:41:09.078 R 09F80115 a", false, 0, 0, 0, 0},     // half a byte
        {"16:41:09.078 R 09G80115 a0", false, 0, 0, 0, 0},
        {"16:41:09.078 R", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Zeroed for each row, for the same reason as in the candump cases.
        CanLogFrame f{};
        ASSERT_EQ(canlog_parse_gateway(c.line, &f), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(f.time_us, c.time_us);
        EXPECT_EQ(f.frame.id, c.id);
        EXPECT_EQ(f.frame.extended, c.extended);
        EXPECT_EQ(f.frame.length, c.length);
    }
    CanLogFrame f{};
    // Once parsed, a gateway frame is an ordinary frame: it formats as a candump line with its
    // bytes run together and in upper case, whatever form it was read from.
    ASSERT_TRUE(canlog_parse_gateway("16:41:09.078 R 09F80115 a0 7d e6", &f));
    EXPECT_EQ(canlog_format_candump(f.frame, 0, "can1"),
              "(0000000000.000000) can1 09F80115#A07DE6");
}

TEST(CanLog, EachLineIsToldByItsContent) {
    // The kind is told from the line alone, so one file may mix formats. Both date forms the
    // message parser takes must be recognised here, and "1:2" shows that a digit and a colon do
    // not yet make a gateway line.
    const struct {
        const char* line;
        CanLogLine kind;
    } cases[] = {
        {"(1436509052.249713) can0 0CF00400#FFFF", CanLogLine::candump},
        {"(0000000000.352000) vcan0 09F20101#601A00B706670D0B", CanLogLine::candump},
        {"16:41:09.078 R 09F80115 a0 7d e6", CanLogLine::gateway},
        {"2016-04-09T16:41:09.078Z,2,127250,15,255,8,ff,2b,c2,ff,7f,ff,7f,fd", CanLogLine::message},
        {"2016-04-09-16:41:09.078,2,127250,15,255,8,ff,2b,c2,ff,7f,ff,7f,fd", CanLogLine::message},
        {"# a comment", CanLogLine::other},
        {"1:2", CanLogLine::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(canlog_line_kind(c.line), c.kind);
    }
}

TEST(CanLog, MessageLinesWrittenReadBack) {
    // The lines are in the exact form the formatter writes, because the comparison is of text:
    // three digits of milliseconds even for .000, a Z at the end, data in lower case. The last has
    // no data and so ends with its length, without a comma after it.
    const char* lines[] = {
        "2016-04-09T16:41:09.078Z,2,127250,15,255,8,ff,2b,c2,ff,7f,ff,7f,fd",
        "2016-04-09T16:41:09.000Z,6,130850,16,255,12,41,9f,01,ff,ff,00,00,40,00,00,00,00",
        "1999-12-31T23:59:59.999Z,3,126208,32,255,0",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        N2kLogMessage m{};
        ASSERT_TRUE(canlog_parse_message(line, &m));
        EXPECT_EQ(canlog_format_message(m), line);
    }
    // 127488 and 127489 are neighbours of different kinds, so the kind cannot be told from a
    // simple range here.
    EXPECT_TRUE(canlog_fast_packet_pgn(127489));
    EXPECT_TRUE(canlog_fast_packet_pgn(126996));
    EXPECT_FALSE(canlog_fast_packet_pgn(127488));
    EXPECT_FALSE(canlog_fast_packet_pgn(59904));
}

// A message is framed by its PGN's kind, and what canplay frames, candump's reassembly (the same
// list) takes back whole.
TEST(CanLog, MessagesAreFramedByTheirPgnsKind) {
    // The first frame of a fast packet carries 6 data bytes after its counter and length, each
    // later one 7 after its counter. 26 bytes thus leave as 6 + 7 + 7 + 6 in four frames, 7 bytes
    // as 6 + 1 in two, and 3 bytes fit in one. A single-frame message has no such header and can
    // use all 8 bytes.
    const struct {
        uint32_t pgn;
        size_t length;
        size_t frames;
    } cases[] = {
        {126208, 7, 2},   // a group-function acknowledgement
        {126208, 8, 2},   //
        {130820, 7, 2},   // proprietary, fast by its range
        {131071, 3, 1},   // a fast packet of one frame
        {127489, 26, 4},  //
        {127250, 8, 1},   // single frame
        {59904, 3, 1},    //
        {65280, 8, 1},    // proprietary single frame
        {127999, 12, 2},  // longer than a frame: in pieces, whatever the list says
    };
    // One set of sequences serves all the rows, as it would for the messages of one recording, so
    // framing has to work with the counts that earlier messages left behind.
    CanLogSequences sequences;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pgn) + " of " + std::to_string(c.length));
        N2kLogMessage m{1000, 3, c.pgn, 0x21, 255, {}};
        // Rising values from A0 on, so that a byte lost, repeated or out of place in reassembly
        // shows in the comparison.
        for (size_t i = 0; i < c.length; ++i)
            m.data.push_back(static_cast<uint8_t>(0xA0 + i));
        std::vector<CanLogFrame> frames;
        ASSERT_TRUE(canlog_frame_message(m, &sequences, &frames));
        ASSERT_EQ(frames.size(), c.frames);
        // One frame alone does not tell the kind: 131071 with 3 bytes also makes one frame, but
        // with the fast packet's header, and has to go through the reassembly below.
        if (c.frames == 1 && !canlog_fast_packet_pgn(c.pgn)) {
            EXPECT_EQ(frames[0].frame.length, c.length);
            continue;
        }
        ASSERT_TRUE(canlog_fast_packet_pgn(c.pgn) || c.length > 8);
        Mq2kFastPacketSlot slots[4] = {};
        // The table works on the slots array above it and is made anew for each row, so no
        // half-finished packet of an earlier row can take part.
        Mq2kFastPacketTable table{slots, 4, 0, 0, 0};
        Mq2kFastPacketDone done{};
        bool whole = false;
        // whole is overwritten by each frame, so what counts is the answer to the last one: the
        // message must be complete exactly when its frames run out.
        for (const CanLogFrame& f : frames)
            whole = mq2k_fp_receive(&table, 0x21, c.pgn, f.frame.data, f.frame.length, 1, &done);
        ASSERT_TRUE(whole);
        EXPECT_EQ(std::vector<uint8_t>(done.data, done.data + done.length), m.data);
    }
    // A fast packet numbers its frames with 5 bits, so it has at most 32: 6 + 31 * 7 = 223 bytes.
    // 224 is the smallest length that has to be refused.
    N2kLogMessage huge{0, 3, 126208, 1, 255, std::vector<uint8_t>(224, 0)};
    std::vector<CanLogFrame> frames;
    EXPECT_FALSE(canlog_frame_message(huge, &sequences, &frames)) << "more than a fast packet";
}

TEST(CanLog, PacingRestartsWhereTheTimeGoesBack) {
    // Stamps in seconds and when each is due after the start.
    const struct {
        uint64_t stamp;
        uint64_t due;
        bool back;
    } frames[] = {
        {100, 0, false}, {101, 1, false},
        {103, 3, false}, {50, 3, true},  // a capture that repeats itself: on with the one before
        {51, 4, false},  {51, 4, false},
        {40, 4, true},   {45, 9, false},
    };
    // The pacer carries its state from row to row, so the rows are one replay and their order
    // matters. When the stamp drops from 103 to 50, 50 becomes due at 3, at once after the frame
    // before; 51 is then due at 4. The next drop, to 40, is due at 4 as well, and 45 follows five
    // seconds later at 9.
    CanLogPacer pacer;
    for (const auto& f : frames) {
        SCOPED_TRACE(f.stamp);
        bool back = false;
        // Stamps and due times are in microseconds, the table in seconds. An equal stamp, like the
        // second 51, is not a step back.
        EXPECT_EQ(canlog_pace(&pacer, f.stamp * 1000000, &back), f.due * 1000000);
        EXPECT_EQ(back, f.back);
    }
}

// A pcapng capture as a recorder writes one: a section, a SocketCAN interface with nanosecond
// stamps, one of another link type, and their packets.
TEST(CanLog, PcapngCaptures) {
    // The capture grows in b. The helpers below all append to it, so the order in which they are
    // called is the order of the bytes in the file.
    std::string b;
    // Low byte first. The section header's byte-order mark is written the same way, which tells a
    // reader how to take the other numbers.
    const auto u16 = [&](uint32_t v) { b.append({char(v), char(v >> 8)}); };
    const auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    // A pcapng block gives its total length twice, before and after the body. The 12 is for the
    // type and the two lengths, four bytes each. The body must already be padded to a multiple of
    // four.
    const auto block = [&](uint32_t type, const std::string& body) {
        u32(type);
        u32(static_cast<uint32_t>(12 + body.size()));
        b += body;
        u32(static_cast<uint32_t>(12 + body.size()));
    };
    // Lets a body be made with the same helpers that write to the file: b is set aside, filled
    // with the body alone and put back. The body is built as block's argument, so it is finished
    // before block writes its type.
    const auto body = [&](const std::function<void()>& fill) {
        const std::string saved = std::move(b);
        // A string that was moved from has no specified content, so it is cleared before the body
        // is written into it.
        b.clear();
        fill();
        std::string made = std::move(b);
        b = saved;
        // Blocks lie on four-byte boundaries. An 11-byte record behind its 20 bytes of packet
        // fields makes 31, which one zero brings to 32; the packet's own length fields still say
        // 11.
        while (made.size() % 4 != 0)
            made += '\0';
        return made;
    };
    // The section header: byte-order mark, version 1.0 and a section length of all ones, which
    // means that it is not given.
    block(0x0A0D0D0A,
          body([&] { u32(0x1A2B3C4D), u16(1), u16(0), u32(0xFFFFFFFF), u32(0xFFFFFFFF); }));
    // Link type 227 is SocketCAN. The option after the fixed fields gives the unit of the stamps
    // as a power of ten, one byte padded to four, and option 0 ends the list. Without it, stamps
    // would count as microseconds.
    block(1, body([&] {
              u16(227), u16(0), u32(0);
              u16(9), u16(1), b += '\x09', b.append(3, '\0');  // if_tsresol: nanoseconds
              u16(0), u16(0);
          }));
    // Interfaces are numbered by the order of their blocks, so this one is 1 and the SocketCAN one
    // is 0.
    block(1, body([&] { u16(1), u16(0), u32(0); }));  // Ethernet
    // The 64-bit stamp is written as two 32-bit halves, the high one first, although each half is
    // itself low byte first. The two lengths that follow are the bytes captured and the bytes on
    // the wire, equal here.
    const auto packet = [&](uint32_t interface, uint64_t ns, const std::string& record) {
        block(6, body([&] {
                  u32(interface), u32(static_cast<uint32_t>(ns >> 32)),
                      u32(static_cast<uint32_t>(ns)), u32(static_cast<uint32_t>(record.size())),
                      u32(static_cast<uint32_t>(record.size()));
                  b += record;
              }));
    };
    // The length is passed because the record contains zero bytes, at which a plain string literal
    // would end. The identifier stands high byte first with the flags in its top bits: 99F1120F is
    // the 29-bit flag 80000000 plus 19F1120F. Then come the data length, three filler bytes and
    // the data.
    const std::string frame("\x99\xF1\x12\x0F\x03\0\0\0\x01\x02\x03", 11);  // 29-bit 19F1120F
    const std::string error("\x20\0\0\x04\x08\0\0\0", 8);                   // an error frame
    // These four packets are blocks 4 to 7, after the section header and the two interfaces. Just
    // the first and the last must come through, and the last must still report 7 as its origin:
    // the skipped blocks are counted too.
    packet(0, 1500000000123456789ull, frame);
    packet(1, 1500000000223456789ull, frame);  // not CAN
    packet(0, 1500000000323456789ull, error);
    packet(0, 1500000000423456789ull, frame);
    ASSERT_TRUE(canlog_is_capture(b));
    std::vector<CanLogFrame> frames;
    std::string why;
    ASSERT_TRUE(canlog_read_capture(b, &frames, &why)) << why;
    ASSERT_EQ(frames.size(), 2u);
    // Nanoseconds are cut to microseconds, not rounded: 123456789 gives 123456, where rounding
    // would give 123457.
    EXPECT_EQ(frames[0].time_us, 1500000000123456ull);
    EXPECT_EQ(frames[1].time_us, 1500000000423456ull);
    EXPECT_EQ(frames[0].frame.id, 0x19F1120Fu);
    EXPECT_TRUE(frames[0].frame.extended);
    EXPECT_EQ(frames[0].frame.length, 3);
    EXPECT_EQ(frames[0].frame.data[2], 3);
    EXPECT_EQ(frames[1].origin, 7u) << "its block";
    // Five bytes less take away the closing length and one byte of the last block's body. A
    // capture cut short is refused with the number of the block, although the blocks before it are
    // whole.
    EXPECT_FALSE(canlog_read_capture(b.substr(0, b.size() - 5), &frames, &why));
    EXPECT_EQ(why, "block 7 breaks off");
    EXPECT_FALSE(canlog_is_capture("(0000000001.000000) can1 123#00\n"));
}

// Frames written as a pcap capture read back as they were: identifiers, flags, data, times.
TEST(CanLog, PcapWrittenReadsBack) {
    // One frame for each case the flags tell apart: a 29-bit data frame, an 11-bit one with all 8
    // bytes, and a remote frame without data. The second time ends in a single microsecond, which
    // a coarser stamp would lose.
    std::vector<CanLogFrame> frames(3);
    frames[0].time_us = 1500000000123456ull;
    frames[0].frame = {0x19F1120F, 1, 0, 3, {1, 2, 3}, 0};
    frames[1].time_us = 1500000001000001ull;
    frames[1].frame = {0x123, 0, 0, 8, {8, 7, 6, 5, 4, 3, 2, 1}, 0};
    frames[2].time_us = 1500000002000000ull;
    frames[2].frame = {0x7FF, 0, 1, 0, {}, 0};
    const std::string pcap = canlog_write_pcap(frames);
    std::vector<CanLogFrame> back;
    std::string why;
    ASSERT_TRUE(canlog_read_capture(pcap, &back, &why)) << why;
    ASSERT_EQ(back.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].time_us, frames[i].time_us);
        // The candump text compares several fields at once: the digits of the identifier show its
        // format, an R a remote frame, and the bytes their own number. The time is left at 0
        // because it was compared above.
        EXPECT_EQ(canlog_format_candump(back[i].frame, 0, "can1"),
                  canlog_format_candump(frames[i].frame, 0, "can1"));
    }
}

// helmsim's commands against a bus started here.
class CanTools : public ::testing::Test {
  protected:
    // Each test has a bus in a directory of its own, so clients of one test cannot meet those of
    // another. If the bus does not start, the assertion keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(canbus_start(dir.path())); }
    void TearDown() override { canbus_stop(); }
    // Returns the exit status, which these tests expect to be 0 for success, 1 for a command that
    // could not do its work and 2 for arguments it does not take. Error output is merged into out
    // so that messages can be searched there. The arguments pass through a shell unquoted.
    int helmsim(const std::string& args, std::string* out = nullptr) {
        return run_shell_command(binary_path("sim/helmsim") + " " + args + " 2>&1", out);
    }
    // A node of the test's own, known to the bus when this returns.
    int listener() {
        // Counted before connecting, since the bus thread may take the connection at any moment
        // after it. The caller owns the descriptor returned and closes it.
        const int before = canbus_clients(1);
        const int fd = simbus_connect(dir.at("run/can1").c_str(), "listener");
        wait_for_clients(before + 1);
        return fd;
    }
    // Reads until want frames have come or ms have passed, and returns what it has; callers check
    // the size. It can return more than want, because the inner loop empties the socket before the
    // count is looked at again.
    std::vector<CanFrame> drain(int fd, size_t want, int ms = 2000) {
        std::vector<CanFrame> got;
        const uint32_t start = clock_ms();
        while (got.size() < want && clock_ms() - start < static_cast<uint32_t>(ms)) {
            struct pollfd p = {fd, POLLIN, 0};
            // A short wait, so that a silent bus still lets the loop look at its time limit.
            poll(&p, 1, 20);
            CanFrame f;
            while (can_io_read(fd, &f, nullptr, nullptr))
                got.push_back(f);
        }
        return got;
    }
    // A file of n candump lines of identifier 18EEFF80 whose data counts 0, 1, 2...
    std::string numbered_frames(const std::string& name, int n) {
        // The number is also the time in microseconds, so a few thousand frames span only
        // milliseconds even in a timed replay. As eight hex digits it fills four data bytes, high
        // byte first: 258 becomes 00000102, which counter_of turns back into 258.
        std::string text;
        char line[64];
        for (int i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "(0000000001.%06d) can1 18EEFF80#%08X\n", i, i);
            text += line;
        }
        write_file(dir.at(name), text);
        return dir.at(name);
    }
    // Destroyed after TearDown, so the bus is stopped while its directory still exists.
    TempDir dir;
};

// The inverse of the data that numbered_frames writes; the frame must have at least four data
// bytes. The top byte is widened before its shift because, from 0x80 on, it would not fit a signed
// int; the others are shifted by 16 at most and do.
uint32_t counter_of(const CanFrame& f) {
    return static_cast<uint32_t>(f.data[0]) << 24 | f.data[1] << 16 | f.data[2] << 8 | f.data[3];
}

// Another node that talks all the time: frames of identifier 123 from a thread.
class Chatter {
  public:
    // The connection is made before the thread starts, so the thread finds a valid fd_. The bus
    // may not know the client yet when the constructor returns; a test that relies on it waits for
    // the count.
    explicit Chatter(const std::string& path) : fd_(simbus_connect(path.c_str(), "chatter")) {
        thread_ = std::thread([this] {
            CanFrame f{};
            f.id = 0x123;
            f.length = 1;
            while (!stop_.load()) {
                // The data byte moves on only after a frame was accepted, and goes from 255 back
                // to 0.
                if (can_io_write(fd_, f) == 0) ++f.data[0];
                // It hears the bus too, and reads what it hears.
                CanFrame heard;
                // Without this the chatter would itself become a receiver that takes nothing, and
                // a replay that keeps to its receivers would be held up by it.
                while (can_io_read(fd_, &heard, nullptr, nullptr)) {}
                usleep(200);
            }
        });
    }
    // The thread uses fd_ until it ends, so the descriptor is closed only after the join. Closed
    // earlier, its number could already belong to another file while the thread still writes to
    // it.
    ~Chatter() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }

  private:
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// "helmsim candump" (or another command) in the background, its output read as it comes (a
// reader that stopped reading would be a stuck receiver).
class Candump {
  public:
    // Starts the command with its standard output on a pipe and a thread that collects what comes.
    // If the pipe cannot be made, pid_ and fd_ stay -1: lines_until then returns false when its
    // time is up, and finish has nothing to stop.
    explicit Candump(const std::string& args, const char* command = "candump") {
        int out[2];
        if (pipe(out) != 0) return;
        // Taken before the fork: a child that asked for its parent afterwards could be given
        // another process, if the test had died in between.
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            die_with_parent(parent);
            dup2(out[1], 1);
            close(out[0]);
            const std::string cmd = binary_path("sim/helmsim") + " " + command + " " + args;
            // The exec inside the shell command makes helmsim take the shell's place under the
            // same process number. The SIGTERM of finish then reaches helmsim itself and not a
            // shell that waits for it.
            execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), static_cast<char*>(nullptr));
            // Reached only when the shell cannot be started. _exit leaves without running the exit
            // handlers the child inherited from the test program.
            _exit(127);
        }
        // The parent must give up its copy of the writing end. While it is open, read never
        // reports the end of the output, and the join in finish would not return.
        close(out[1]);
        fd_ = out[0];
        // The lock is held for the append alone and not during the read, which can block for as
        // long as the command prints nothing.
        reader_ = std::thread([this] {
            char chunk[4096];
            ssize_t n;
            while ((n = read(fd_, chunk, sizeof chunk)) > 0) {
                std::lock_guard<std::mutex> hold(lock_);
                text_.append(chunk, static_cast<size_t>(n));
            }
        });
    }
    ~Candump() { finish(); }
    // Asks it to stop and returns what it printed that no lines_until took.
    std::string finish() {
        // The order matters: the command is stopped first, which closes its end of the pipe, and
        // that ends the reader's loop so that it can be joined. The descriptor is closed last.
        // Setting pid_ and fd_ to -1 lets the destructor call finish again after a test has done
        // so.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        // Read without the lock because the reader thread has ended by now.
        return text_;
    }
    // The lines printed since the last call, up to one containing marker (included); false
    // when none came within ms.
    bool lines_until(const std::string& marker, std::vector<std::string>* lines, int ms = 20000) {
        // Lines are added to the caller's vector, which is not emptied first. Each line handed
        // over leaves text_, so the next call starts behind the marker, and lines gathered before
        // a timeout are in the vector even though the result is false.
        const uint32_t start = clock_ms();
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                size_t end;
                // Only whole lines are taken. A line of which just the beginning has arrived stays
                // in text_ until its newline comes.
                while ((end = text_.find('\n')) != std::string::npos) {
                    lines->push_back(text_.substr(0, end));
                    text_.erase(0, end + 1);
                    if (lines->back().find(marker) != std::string::npos) return true;
                }
            }
            if (clock_ms() - start > static_cast<uint32_t>(ms)) return false;
            // Outside the lock's scope, so the reader can append while this waits.
            usleep(10000);
        }
    }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::string text_;
};

TEST_F(CanTools, CansendPutsOneFrameOnTheBus) {
    // The listener is on the bus before the command runs; a node that joined afterwards would miss
    // the frame.
    const int fd = listener();
    EXPECT_EQ(helmsim("cansend " + dir.path() + " 18EEFF80#0011"), 0);
    const auto got = drain(fd, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(canlog_format_candump(got[0], 0, "can1"), "(0000000000.000000) can1 18EEFF80#0011");
    // Three digits are a byte and a half, which is refused as an argument error.
    EXPECT_EQ(helmsim("cansend " + dir.path() + " 18EEFF80#001"), 2);
    close(fd);
}

TEST_F(CanTools, CanplayReplaysEachFormatAndCandumpPrintsIt) {
    const std::string data = std::string(HELM_DATA_DIR) + "/n2k/";
    const int fd = listener();
    // The candump sample frame for frame.
    EXPECT_EQ(helmsim("canplay " + dir.path() + " " + data + "candump-fast.txt --fast"), 0);
    // The expected text is made from the same file with time 0 and can1, so neither the sample's
    // stamps nor its interface name take part in the comparison.
    std::ifstream in(data + "candump-fast.txt");
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);) {
        CanLogFrame f;
        ASSERT_TRUE(canlog_parse_candump(line.c_str(), &f, nullptr));
        expected.push_back(canlog_format_candump(f.frame, 0, "can1"));
    }
    const auto got = drain(fd, expected.size());
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(canlog_format_candump(got[i], 0, "can1"), expected[i]);

    // Message lines: framed by their PGN's kind. A long message leaves as a fast packet, and so
    // does a short one of a fast-packet PGN (126208, the proprietary 130820); a message of a
    // single-frame PGN as one frame, however short.
    const std::string lines = dir.at("messages.txt");
    write_file(lines,
               "2016-04-09T16:41:09.078Z,2,127250,15,255,8,ff,2b,c2,ff,7f,ff,7f,fd\n"
               "2016-04-09T16:41:09.088Z,2,127489,16,255,26,00,ff,ff,ff,ff,75,7e,ff,ff,ff,7f,"
               "33,10,00,00,ff,ff,ff,ff,ff,00,00,00,00,7f,7f\n"
               "2016-04-09T16:41:09.090Z,3,126208,32,255,7,02,11,ff,00,00,01,f0\n"
               "2016-04-09T16:41:09.091Z,7,130820,33,255,7,a3,99,01,02,03,04,05\n"
               "2016-04-09T16:41:09.092Z,6,59904,34,255,0\n");
    std::string out;
    EXPECT_EQ(helmsim("canplay " + dir.path() + " " + lines, &out), 0) << out;
    // Ten frames from five messages: 0 is 127250, 1 to 4 are the 26 bytes of 127489, 5 and 6 are
    // 126208, 7 and 8 are 130820, and 9 is the empty 59904.
    const auto frames = drain(fd, 10);
    ASSERT_EQ(frames.size(), 10u);
    // The identifier is put together from the line's fields: priority 2 shifted by 26 gives
    // 08000000, PGN 127250 is 1F112 and shifted by 8 gives 01F11200, and source 15 is 0F.
    EXPECT_EQ(frames[0].id, 0x09F1120Fu);
    EXPECT_EQ(frames[1].data[0], 0x00);
    EXPECT_EQ(frames[1].data[1], 26) << "first frame of the fast packet";
    EXPECT_EQ(frames[4].data[0], 0x03);
    for (int i : {5, 7}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].length, 8);
        // The first byte of a fast-packet frame holds the frame's number in its low 5 bits and the
        // sequence in its upper 3. The mask leaves the sequence out, as it may have any value
        // here.
        EXPECT_EQ(frames[i].data[0] & 0x1F, 0) << "the first frame of a fast packet";
        EXPECT_EQ(frames[i].data[1], 7) << "of seven bytes";
        EXPECT_EQ(frames[i + 1].data[0] & 0x1F, 1) << "and its second";
    }
    EXPECT_EQ(frames[6].data[0] >> 5, frames[5].data[0] >> 5) << "one sequence";
    EXPECT_EQ(frames[9].length, 0) << "a message without data";

    // candump prints what others put on the bus.
    std::string dump;
    // helmsim returns only when its command has ended, so candump needs a thread while this one
    // sends. The count ends it, and the five seconds bound it if a frame is missing. dump is read
    // only after the join.
    std::thread dumper([&] { helmsim("candump " + dir.path() + " --count 2 --seconds 5", &dump); });
    // The listener and candump. A frame sent before candump had joined would not be printed.
    wait_for_clients(2);
    EXPECT_EQ(helmsim("cansend " + dir.path() + " 123#01"), 0);
    EXPECT_EQ(helmsim("cansend " + dir.path() + " 09F20101#A0"), 0);
    dumper.join();
    // "(seconds.micros) can1 ID#DATA", ten digits of seconds, six of microseconds.
    unsigned long long seconds = 0, micros = 0;
    char first[32] = {}, second[32] = {};
    // Four conversions, since the starred ones are matched but not counted. The widths are upper
    // limits, so fewer digits would pass too; the two position checks below make sure of ten and
    // six.
    ASSERT_EQ(std::sscanf(dump.c_str(), "(%10llu.%6llu) can1 %31s\n(%*10u.%*6u) can1 %31s",
                          &seconds, &micros, first, second),
              4)
        << dump;
    EXPECT_EQ(dump[11], '.');
    EXPECT_EQ(dump[18], ')');
    EXPECT_STREQ(first, "123#01");
    EXPECT_STREQ(second, "09F20101#A0");
    // Seconds since 1970, so a clock that counts from the start of the machine would fail here.
    EXPECT_GT(seconds, 1600000000u) << "the receive time stamp";
    close(fd);
}

TEST_F(CanTools, GatewayLogsPlayInOrderAcrossMidnightAndCandumpWritesMessageLines) {
    // Candump joins first and is waited for, so it hears the replay from its first frame; listener
    // then waits for one client more.
    Candump dump(dir.path() + " --format messages");
    wait_for_clients(1);
    const int fd = listener();
    // A gateway's log mixed with a candump line, run past midnight: the frames keep the file's
    // order, and the fast packet of 127489 comes out as one message line.
    const std::string log = dir.at("gateway.log");
    write_file(log,
               "23:59:59.990 R 09F1120F ff 2b c2 ff 7f ff 7f fd\n"
               "23:59:59.995 T 09F20110 00 1a 00 ff ff ff ff 75\n"
               "not a frame\n"
               "00:00:00.001 R 09F20110 01 7e ff ff ff 7f 33 10\n"
               "00:00:00.002 R 09F20110 02 00 00 ff ff ff ff ff\n"
               "00:00:00.003 R 09F20110 03 00 00 00 00 7f 7f ff\n"
               "(0000000001.000000) can1 18EEFF80#0011\n");
    std::string out;
    ASSERT_EQ(helmsim("canplay " + dir.path() + " " + log, &out), 0) << out;
    // Six of the seven lines are frames. The unreadable one is counted and passed over without
    // ending the replay.
    EXPECT_NE(out.find("6 frames sent, 1 lines skipped"), std::string::npos) << out;
    const auto frames = drain(fd, 6);
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[0].id, 0x09F1120Fu);
    // Frames 1 to 4 are the fast packet, whose first bytes count 00 to 03. A replay sorted by time
    // of day would put the frames from after midnight ahead of the first one.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(frames[i].data[0], i - 1) << "frame " << i << " in the file's order";
    EXPECT_EQ(frames[5].id, 0x18EEFF80u);
    std::vector<std::string> lines;
    // The last frame, 18EEFF80, is PGN 60928 from source 128, so its line marks the end. Three
    // lines for six frames: the four of 127489 became one.
    ASSERT_TRUE(dump.lines_until(",60928,", &lines));
    ASSERT_EQ(lines.size(), 3u);
    const char* expected[] = {
        ",2,127250,15,255,8,ff,2b,c2,ff,7f,ff,7f,fd",
        // One line, split in two (the parentheses tell clang the concatenation is meant).
        (",2,127489,16,255,26,00,ff,ff,ff,ff,75,7e,ff,ff,ff,7f,33,10,00,00,ff,ff,ff,ff,ff,00,00,"
         "00,00,7f,7f"),
        ",6,60928,128,255,2,00,11",
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        N2kLogMessage m{};
        EXPECT_TRUE(canlog_parse_message(lines[i].c_str(), &m)) << "the form canplay reads";
        ASSERT_GT(lines[i].size(), 24u);
        // The stamp is 24 characters from the year to the Z. It is the time of reception and
        // differs from run to run, so only the rest is compared as text.
        EXPECT_EQ(lines[i].substr(24), expected[i]);
        EXPECT_GT(m.time_us, 1600000000ull * 1000000u) << "the receive time stamp";
    }
    close(fd);
}

TEST_F(CanTools, CanfaultNamesTheNodeAndTheBusAnswers) {
    const int fd = listener();
    std::string out;
    // The node is addressed by the name it gave when it connected.
    EXPECT_EQ(helmsim("canfault " + dir.path() + " unplug listener", &out), 0) << out;
    EXPECT_EQ(helmsim("cansend " + dir.path() + " 123#01"), 0);
    // Silence can only be shown by waiting, hence the short limit in place of drain's usual two
    // seconds.
    EXPECT_TRUE(drain(fd, 1, 300).empty()) << "an unplugged node hears nothing";
    EXPECT_EQ(helmsim("canfault " + dir.path() + " restore listener"), 0);
    EXPECT_EQ(helmsim("cansend " + dir.path() + " 123#02"), 0);
    EXPECT_EQ(drain(fd, 1).size(), 1u);
    EXPECT_EQ(helmsim("canfault " + dir.path() + " melt"), 2);
    // The bus of this test was started without nodes, so a fault for a node is well-formed but
    // cannot be carried out: 1, not 2.
    EXPECT_EQ(helmsim("fault " + dir.path() + " 0 117 on", &out), 1) << "no simulated nodes here";
    EXPECT_NE(out.find("no simulated nodes"), std::string::npos) << out;
    close(fd);
}

TEST_F(CanTools, AClientLeavingWithFramesUnreadStillHasEveryFrameItSentDelivered) {
    const int fd = listener();
    // The leaving node hears the bus but never reads: its socket holds frames when it closes.
    // Paced, so that no frame is lost at a listener that is slower than the sender.
    const int leaving = simbus_connect(dir.at("run/can1").c_str(), "leaving");
    ASSERT_TRUE(simbus_send_line(leaving, "pace on"));
    wait_for_clients(2);
    const int other = simbus_connect(dir.at("run/can1").c_str(), "other");
    ASSERT_TRUE(simbus_send_line(other, "listen off"));
    wait_for_clients(3);
    CanFrame f{};
    f.id = 0x7FF;
    ASSERT_EQ(can_io_write(other, f), 0);
    // Makes sure of the condition the test is about: without an unread frame in its socket, the
    // close below would be an ordinary one.
    struct pollfd unread = {leaving, POLLIN, 0};
    ASSERT_EQ(poll(&unread, 1, 5000), 1) << "the leaving node has a frame it will not read";
    // Takes the 7FF off the listener's socket, so the frames collected next are the numbered ones
    // alone.
    ASSERT_EQ(drain(fd, 1).size(), 1u);
    constexpr int kFrames = 2000;
    std::vector<CanFrame> got;
    // The listener reads while the frames are sent, so that it does not fall behind. got belongs
    // to that thread until the join.
    std::thread listen([&] { got = drain(fd, kFrames, 30000); });
    f.id = 0x100;
    f.length = 4;
    for (int i = 0; i < kFrames; ++i) {
        f.data[0] = static_cast<uint8_t>(i >> 24);
        f.data[1] = static_cast<uint8_t>(i >> 16);
        f.data[2] = static_cast<uint8_t>(i >> 8);
        f.data[3] = static_cast<uint8_t>(i);
        // A write that is not accepted is repeated with the same frame after waiting for room, so
        // the numbers reach the bus without a gap.
        while (can_io_write(leaving, f) != 0) {
            struct pollfd p = {leaving, POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
    // Closed right after the last write, without waiting for delivery: frames still under way must
    // reach the listener all the same.
    close(leaving);
    listen.join();
    ASSERT_EQ(got.size(), static_cast<size_t>(kFrames));
    // The count alone would not show a frame doubled in place of one lost; the numbers show both,
    // and the order too.
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(counter_of(got[i]), static_cast<uint32_t>(i));
    close(other);
    close(fd);
}

TEST_F(CanTools, AReplayWhileOthersTalkPutsEveryFrameOnTheBus) {
    constexpr int kFrames = 3000;
    const std::string file = numbered_frames("replay.log", kFrames);
    const int before = canbus_clients(1);
    Chatter chatter(dir.at("run/can1"));
    Candump dump(dir.path());
    wait_for_clients(before + 2);
    // wait_for_clients only waits, so the count is asserted here: the chatter and candump.
    ASSERT_EQ(canbus_clients(1), before + 2);
    // Both passes share one candump. The 7FF#EE at the end of each marks where its lines stop, so
    // the second pass starts with an empty vector and counts from 0 again.
    for (const char* mode : {"", " --fast"}) {
        SCOPED_TRACE(*mode ? "fast" : "timed");
        std::string out;
        ASSERT_EQ(helmsim("canplay " + dir.path() + " " + file + mode, &out), 0) << out;
        // Anything of the replay reached candump before a frame sent after it.
        ASSERT_EQ(helmsim("cansend " + dir.path() + " 7FF#EE", &out), 0) << out;
        std::vector<std::string> lines;
        ASSERT_TRUE(dump.lines_until("7FF#EE", &lines));
        int replayed = 0, others = 0;
        for (const std::string& line : lines) {
            CanLogFrame f{};
            ASSERT_TRUE(canlog_parse_candump(line.c_str(), &f, nullptr)) << line;
            if (f.frame.id == 0x18EEFF80) {
                // replayed is also the number the next frame must carry, so a lost, doubled or
                // swapped frame shows at the first place it happens.
                EXPECT_EQ(counter_of(f.frame), static_cast<uint32_t>(replayed)) << "in order";
                ++replayed;
            } else if (f.frame.id == 0x123) {
                ++others;
            }
        }
        EXPECT_EQ(replayed, kFrames);
        EXPECT_GT(others, 0) << "the other node talked meanwhile";
    }
}

TEST_F(CanTools, AFastReplayKeepsToTheSlowestReceiver) {
    constexpr int kFrames = 5000;
    const std::string file = numbered_frames("replay.log", kFrames);
    const int fd = listener();
    std::string out;
    int code = -1;
    // code and out are written by this thread and read only after the join.
    std::thread play(
        [&] { code = helmsim("canplay " + dir.path() + " " + file + " --fast", &out); });
    // A slow reader: every frame costs it a little time, far more than the replay's.
    std::vector<uint32_t> got;
    const uint32_t start = clock_ms();
    while (got.size() < static_cast<size_t>(kFrames) && clock_ms() - start < 60000) {
        struct pollfd p = {fd, POLLIN, 0};
        poll(&p, 1, 20);
        CanFrame f;
        while (can_io_read(fd, &f, nullptr, nullptr)) {
            got.push_back(counter_of(f));
            // 5000 frames at 100 microseconds or more take at least half a second. A replay that
            // did not wait for its receivers would run far ahead of this.
            usleep(100);
        }
    }
    play.join();
    EXPECT_EQ(code, 0) << out;
    ASSERT_EQ(got.size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(got[i], static_cast<uint32_t>(i));
    // The bus's own count must agree: the frames arrived because the replay waited, with none
    // dropped at any client.
    EXPECT_EQ(canbus_counters(1).dropped, 0u);
    close(fd);
}

TEST_F(CanTools, AReplayTellsExactlyWhatAStuckReceiverLost) {
    constexpr int kFrames = 4000;
    const std::string file = numbered_frames("replay.log", kFrames);
    const int reader = listener();
    // Stuck: connected, never reading while the replay runs.
    const int before = canbus_clients(1);
    const int stuck = simbus_connect(dir.at("run/can1").c_str(), "stuck");
    // The client must be on the bus before the replay begins. Frames it missed by joining late
    // would be neither kept nor reported lost, and the sum below would not come out.
    for (int i = 0; i < 200 && canbus_clients(1) == before; ++i)
        usleep(1000);
    std::string out;
    int code = -1;
    std::thread play(
        [&] { code = helmsim("canplay " + dir.path() + " " + file + " --fast", &out); });
    // The other receiver reads during the replay, so the losses can be put down to the stuck one
    // alone.
    const auto heard = drain(reader, kFrames, 60000);
    play.join();
    EXPECT_EQ(heard.size(), static_cast<size_t>(kFrames)) << "the receiver that reads hears all";
    EXPECT_EQ(code, 1) << out;
    unsigned long lost = 0;
    // Searched for in the output, since other text may stand before it.
    const size_t at = out.find("helmsim canplay: ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "helmsim canplay: %lu deliveries lost", &lost), 1)
        << out;
    EXPECT_NE(out.find("stuck took nothing for"), std::string::npos) << out;
    // Only now is the stuck client's socket read. With frames lost, the wanted number is not
    // reached, so this takes its full second.
    const auto kept = drain(stuck, kFrames, 1000);
    EXPECT_GT(lost, 0u);
    // Frames kept and losses reported must add up exactly: if 1000 were reported lost, 3000 must
    // be in the socket, numbered 0 to 2999.
    EXPECT_EQ(kept.size() + lost, static_cast<size_t>(kFrames)) << out;
    for (size_t i = 0; i < kept.size(); ++i)
        ASSERT_EQ(counter_of(kept[i]), i) << "what it kept is the beginning, in order";
    close(stuck);
    close(reader);
}

TEST_F(CanTools, CommandsSayWhatTheyCannotDoAndFailOrDoIt) {
    const int fd = listener();
    // No window system for the window.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
        unsetenv(name);
    // The second line of the junk file begins like a candump line but has no frame, so a look at
    // the first characters is not enough to play it.
    write_file(dir.at("junk.txt"), "no frames here\n(12) can1\n");
    write_file(dir.at("empty.txt"), "");
    const std::string d = dir.path();
    // The rows run in order against one bus: the bus-off row is undone by the restore row after
    // it. An empty text is found in any output, so those rows check the exit status alone.
    const struct {
        std::string args;
        int code;
        const char* says;
    } cases[] = {
        {"view --help", 0, "usage: helmsim view DIR"},
        {"view " + d, 1, "no display to open a window on"},
        {"view " + d + " --scale 0", 2, "--scale takes 1 to 8, not '0'"},
        {"canfault " + d + " busoff can1 nosuch", 1, "no node \"nosuch\" on can1; nodes: listener"},
        {"canfault " + d + " busoff can1 listener", 0, ""},
        {"canfault " + d + " restore can1 listener", 0, ""},
        {"candump " + d + " --seconds 0.3", 0, ""},
        {"candump " + d + " --seconds 0", 2, "--seconds takes seconds above 0"},
        {"ioboard " + d + " help", 0, "app-version V"},
        {"canplay " + d + " " + dir.at("junk.txt"), 1, "nothing to play in"},
        {"canplay " + d + " " + dir.at("empty.txt"), 1, "nothing to play in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        EXPECT_EQ(helmsim(c.args, &out), c.code) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    close(fd);
}

// canplay leaves the sources it is told to skip out, and candump shows only what its filters
// pass: the frames of the skipped source would have come first.
TEST_F(CanTools, CanplaySkipsSourcesAndCandumpFilters) {
    const std::string log = dir.at("two.log");
    write_file(log,
               "(0000000001.000000) can1 18EEFF21#0102030405060708\n"
               "(0000000001.001000) can1 18EEFF22#0102030405060708\n"
               "(0000000001.002000) can1 09F20020#001044FFFF0CFFFF\n");
    // The filter is an identifier and a mask of the bits that must match. 1FFFFF00 leaves out the
    // last byte, the source, so 18EEFF21 and 18EEFF22 pass and 09F20020 does not. The two sources
    // then narrow it to addresses 0x21 and 0x22.
    Candump claims(dir.path() + " can1,18EEFF00:1FFFFF00 --source 0x21 --source 0x22");
    Candump decoded(dir.path() + " --decode --pgn 127488");
    wait_for_clients(2);
    std::string out;
    // Three frames are in the file and one is from 0x21, so two are sent. A frame left out is
    // counted apart from a line that could not be read.
    ASSERT_EQ(helmsim("canplay " + dir.path() + " " + log + " --skip-source 0x21", &out), 0) << out;
    EXPECT_NE(out.find("2 frames sent, 0 lines skipped, 1 frames of sources left out"),
              std::string::npos)
        << out;
    std::vector<std::string> lines;
    ASSERT_TRUE(claims.lines_until("18EEFF22", &lines));
    // The claim of 0x21 passes candump's filters and stands first in the file, so a second line
    // here would mean that canplay had sent it.
    ASSERT_EQ(lines.size(), 1u) << "nothing before the claim of 0x22";
    EXPECT_NE(lines[0].find(" can1 18EEFF22#0102030405060708"), std::string::npos) << lines[0];
    lines.clear();
    ASSERT_TRUE(decoded.lines_until("127488", &lines));
    ASSERT_EQ(lines.size(), 1u) << lines[0];
    // The speed is 10 44, low byte first: 0x4410 is 17424 quarter turns a minute, or 4356 rpm. 0C
    // is a trim of 12 %. The fields filled with FF have no value and are not printed.
    EXPECT_NE(lines[0].find(" can1 127488 (engine parameters, rapid update) from 0x20: "
                            "engine_speed:0 4356 rpm, trim_position:0 12 %"),
              std::string::npos)
        << lines[0];
    // 254 is the null address, which a node without an address sends from, and so is above the
    // range the option takes.
    EXPECT_EQ(helmsim("canplay " + dir.path() + " " + log + " --skip-source 254", &out), 2);
    EXPECT_NE(out.find("--skip-source takes an address 0..253, not '254'"), std::string::npos)
        << out;
}

// helmsim nodes asks for the claims and product information of all, from the null address,
// and lists what each node sent while it listened.
TEST_F(CanTools, NodesListsWhatEachNodeSent) {
    const int fd = listener();
    // The ten minutes are not meant to run out; finish ends the command once it has heard the
    // test's frames.
    Candump nodes(dir.path() + " --seconds 600", "nodes");
    // The requests come first: an address claim, then product information, to all.
    const auto requests = drain(fd, 2, 20000);
    ASSERT_EQ(requests.size(), 2u);
    for (const CanFrame& r : requests) {
        // The mask leaves out the priority and the source. EA is the ISO request and FF the
        // destination, all nodes.
        EXPECT_EQ(r.id & 0x00FFFF00u, 0x00EAFF00u) << "an ISO request to all";
        EXPECT_EQ(r.id & 0xFF, 0xFE) << "from the null address";
    }
    // A request names the PGN it wants in three bytes, low byte first. The middle one is EE for
    // 60928 (00EE00) and F0 for 126996 (01F014).
    EXPECT_EQ(requests[0].data[1], 0xEE);
    EXPECT_EQ(requests[1].data[1], 0xF0);
    // A node that claims 0x33 and answers with a single frame of 127488.
    CanFrame claim{0x18EEFF33, 1, 0, 8, {0xA1, 0x86, 0x21, 0x5E, 0xFF, 0x82, 0xF0, 0xCF}, 0};
    CanFrame engine{0x09F20033, 1, 0, 8, {0, 0x10, 0x44, 0xFF, 0xFF, 0x0C, 0xFF, 0xFF}, 0};
    ASSERT_EQ(can_io_write(fd, claim), 0);
    ASSERT_EQ(can_io_write(fd, engine), 0);
    ASSERT_EQ(can_io_write(fd, engine), 0);
    // Delivered to helmsim nodes before it is stopped, which lists what it heard.
    unsigned long lost = 0;
    std::string why;
    ASSERT_TRUE(canbus_client_sync(fd, &lost, &why));
    // The list is printed when the command is stopped. finish returns after the reader has seen
    // the end of the output, so the text is complete.
    const std::string out = nodes.finish();
    EXPECT_NE(out.find("0x33 NAME CFF082FF5E2186A1: unique 100001, manufacturer 753"),
              std::string::npos)
        << out;
    // The test heard the request for product information and left it unanswered, which the list
    // has to say.
    EXPECT_NE(out.find("     product: no product information heard"), std::string::npos) << out;
    EXPECT_NE(out.find("     sends: 60928 ISO address claim x1, 127488 engine parameters, rapid "
                       "update x2"),
              std::string::npos)
        << out;
    close(fd);
}

// A recording converted keeps its frames and their times: candump lines to a capture, the
// capture to message lines and back to candump lines.
TEST_F(CanTools, ConvertKeepsFramesAndTimes) {
    const std::string log = dir.at("in.log");
    // Four frames of one fast packet and one single frame, each with a time of its own. The text
    // is in the exact form candump lines are written in, because it is compared whole after the
    // way through the capture.
    const std::string text =
        "(1460220069.088000) can1 09F20110#001A00FFFFFFFF75\n"
        "(1460220069.089000) can1 09F20110#017EFFFFFF7F3310\n"
        "(1460220069.090000) can1 09F20110#020000FFFFFFFFFF\n"
        "(1460220069.091000) can1 09F20110#03000000007F7FFF\n"
        "(1460220070.500000) can1 18EEFF80#0011\n";
    write_file(log, text);
    std::string out;
    ASSERT_EQ(helmsim("convert " + log + " " + dir.at("out.pcap") + " --format pcap", &out), 0)
        << out;
    EXPECT_NE(out.find("5 frames, 0 lines skipped; 5 records written"), std::string::npos) << out;
    ASSERT_EQ(
        helmsim("convert " + dir.at("out.pcap") + " " + dir.at("back.log") + " --format candump",
                &out),
        0)
        << out;
    EXPECT_EQ(read_file(dir.at("back.log")), text);
    // Run without the fixture's helper, which merges error output into the result. Here the lines
    // go to standard output, and anything reported on standard error would spoil the comparison.
    ASSERT_EQ(run_shell_command(binary_path("sim/helmsim") + " convert " + dir.at("out.pcap") +
                                    " - --format messages 2>/dev/null",
                                &out),
              0);
    // The message line carries the time of the frame that completed it, .091, and not that of the
    // first, .088.
    EXPECT_EQ(out,
              "2016-04-09T16:41:09.091Z,2,127489,16,255,26,00,ff,ff,ff,ff,75,7e,ff,ff,ff,7f,33,"
              "10,00,00,ff,ff,ff,ff,ff,00,00,00,00,7f,7f\n"
              "2016-04-09T16:41:10.500Z,6,60928,128,255,2,00,11\n");
    EXPECT_EQ(helmsim("convert " + log + " " + dir.path() + " --format pcap", &out), 1);
    EXPECT_NE(out.find("cannot write " + dir.path() + ": it is a directory"), std::string::npos);
    // The format is an argument error, 2, while an output that cannot be written is a failure of
    // the work, 1.
    EXPECT_EQ(helmsim("convert " + log + " x --format json", &out), 2);
    EXPECT_NE(out.find("--format takes candump, messages or pcap"), std::string::npos);
}

// A root that names a host's interface for the display's port sends the display there and
// never to the simulated bus, even while that bus is up.
TEST_F(CanTools, ARootsInterfaceFileTakesThePortOffTheSimulatedBus) {
    // canport_open runs in this process, not in a helmsim command, so the root has to be set here.
    // It is taken back at the end, since it would otherwise still name this test's directory in
    // later tests.
    root_set(dir.path().c_str());
    const int before = canbus_clients(1);
    ASSERT_EQ(canport_open(1), 0) << "the simulated bus";
    for (int i = 0; i < 2000 && canbus_clients(1) == before; ++i)
        usleep(1000);
    EXPECT_EQ(canbus_clients(1), before + 1);
    canport_close(1);
    // The display's client must be gone before the next step, or the count there could not tell an
    // old connection from a new one.
    for (int i = 0; i < 2000 && canbus_clients(1) != before; ++i)
        usleep(1000);
    // From here on the port belongs to the named interface. As it does not exist, opening must
    // fail and not fall back to the simulated bus, which is still running.
    write_file(dir.at("run/can1.interface"), "nosuchcan7\n");
    EXPECT_EQ(canport_open(1), -1) << "no such interface";
    // The bus is asked for its clients after a client of its own came and went.
    const int fd = listener();
    // Had the display joined, the count would be before + 2 with the listener.
    EXPECT_EQ(canbus_clients(1), before + 1) << "the display did not join the simulated bus";
    close(fd);
    EXPECT_EQ(canbus_host_interface(dir.path(), 1), "nosuchcan7");
    // Port 0 has no interface file, which gives an empty name and not an error.
    EXPECT_EQ(canbus_host_interface(dir.path(), 0), "");
    std::string out;
    EXPECT_EQ(helmsim("candump " + dir.path() + " --count 1", &out), 1);
    EXPECT_NE(out.find("can1 of " + dir.path() +
                       " is on the interface nosuchcan7, which does "
                       "not open"),
              std::string::npos)
        << out;
    // Faults need a bus that can act them out, so the command refuses a port that is on a host's
    // interface.
    EXPECT_EQ(helmsim("canfault " + dir.path() + " busoff", &out), 1);
    EXPECT_NE(out.find("is on the interface nosuchcan7: faults are made on the simulated bus"),
              std::string::npos)
        << out;
    root_set(nullptr);
}

}  // namespace
