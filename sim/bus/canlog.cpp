/*
 * Turns CAN logs into one list of timed frames, and frames back into log text, a capture file or
 * whole messages. canlog_read_any tells a binary capture from text by the first four bytes;
 * captures go through the pcap or pcapng reader to socketcan_record, text goes line by line to the
 * parser canlog_line_kind picks. A message line is cut into frames, with sequence numbers kept
 * from line to line in CanLogSequences. canlog_reassemble goes the other way and keeps unfinished
 * messages in its CanLogReassembly, so it needs the frames in log order. The readers append to the
 * output list without clearing it.
 */
#include "sim/bus/canlog.h"

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "can/can_io.h"
#include "n2k/mq2k_fast_packet.h"
#include "n2k/mq2k_id.h"

namespace {

// Gives -1 for the string terminator too. Callers test the high digit before they look at the low
// one, and so do not read past the end of a text.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint32_t read_be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Builds the value by shifts, independent of the host's byte order: the field is little-endian
// without swap, big-endian with it. The bytes 01 00 00 00 give 1, or 0x01000000 with swap.
uint32_t read_u32(const uint8_t* p, bool swap) {
    uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                 (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    if (swap) v = read_be32(p);
    return v;
}

}  // namespace

// Three digits make a standard identifier and eight an extended one, so "123#" and "00000123#" are
// different frames. *out is written only when the frame parses.
bool canlog_parse_frame(const char* text, CanFrame* out) {
    CanFrame f{};
    const char* hash = std::strchr(text, '#');
    if (hash == nullptr) return false;
    const size_t digits = static_cast<size_t>(hash - text);
    if (digits != 3 && digits != 8) return false;
    uint32_t id = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int d = hex_digit(text[i]);
        if (d < 0) return false;
        id = (id << 4) | static_cast<uint32_t>(d);
    }
    f.extended = digits == 8 ? 1 : 0;
    // Three digits can reach 0xFFF and eight 0xFFFFFFFF, more than the 11 and 29 bits an
    // identifier has.
    if (id > (f.extended ? CAN_WIRE_EFF_MASK : 0x7FFu)) return false;
    f.id = id;
    const char* p = hash + 1;
    // What follows the R, such as a length digit, is ignored; the length stays 0.
    if (*p == 'R' || *p == 'r') {
        f.remote = 1;
        *out = f;
        return true;
    }
    while (*p != '\0' && *p != '\n' && *p != '\r' && *p != ' ') {
        // Dots may separate bytes: "11.22" and "1122" give the same two bytes.
        if (*p == '.') {
            ++p;
            continue;
        }
        const int hi = hex_digit(p[0]);
        const int lo = hi < 0 ? -1 : hex_digit(p[1]);
        // A digit without its partner refuses the frame, and so does a ninth byte, which would not
        // fit data.
        if (lo < 0 || f.length >= 8) return false;
        f.data[f.length++] = static_cast<uint8_t>((hi << 4) | lo);
        p += 2;
    }
    *out = f;
    return true;
}

// The fraction is read as a whole number of microseconds and so needs its six digits:
// "(1460220069.078000) can0 09F80203#01" gives 1460220069078000.
bool canlog_parse_candump(const char* line, CanLogFrame* out, std::string* iface) {
    unsigned long long seconds = 0;
    unsigned long micros = 0;
    char name[32] = {};
    char frame[64] = {};
    if (std::sscanf(line, " (%llu.%lu) %31s %63s", &seconds, &micros, name, frame) != 4)
        return false;
    if (!canlog_parse_frame(frame, &out->frame)) return false;
    out->time_us = seconds * 1000000ull + micros;
    out->frame.timestamp_us = out->time_us;
    if (iface != nullptr) *iface = name;
    return true;
}

std::string canlog_format_candump(const CanFrame& f, uint64_t time_us, const char* iface) {
    char line[96];
    int n = std::snprintf(line, sizeof line, "(%010" PRIu64 ".%06" PRIu64 ") %s ",
                          time_us / 1000000u, time_us % 1000000u, iface);
    // The width of the identifier carries the extended flag, which canlog_parse_frame reads back
    // from the number of digits.
    n += f.extended ? std::snprintf(line + n, sizeof line - n, "%08" PRIX32 "#", f.id)
                    : std::snprintf(line + n, sizeof line - n, "%03" PRIX32 "#", f.id);
    if (f.remote) {
        std::snprintf(line + n, sizeof line - n, "R");
    } else {
        for (uint8_t i = 0; i < f.length && i < 8; ++i)
            n += std::snprintf(line + n, sizeof line - n, "%02X", f.data[i]);
    }
    return line;
}

namespace {

// One record of link type 227: the identifier with its flags in network byte order, the
// length, three bytes of padding and reserve, the data. False for an error frame or a record
// too short for the header.
bool socketcan_record(const uint8_t* rec, size_t size, uint64_t time_us, CanLogFrame* out) {
    if (size < 8) return false;
    const uint32_t raw = read_be32(rec);
    if ((raw & CAN_WIRE_ERR_FLAG) != 0) return false;
    CanLogFrame f{};
    f.time_us = time_us;
    f.frame.id = raw & CAN_WIRE_EFF_MASK;
    f.frame.extended = (raw & CAN_WIRE_EFF_FLAG) != 0 ? 1 : 0;
    f.frame.remote = (raw & CAN_WIRE_RTR_FLAG) != 0 ? 1 : 0;
    // The record may hold fewer data bytes than the length says: keep what is there.
    const size_t present = size - 8;
    // A length byte above 8 is cut to what a frame holds. A record of 11 bytes with length 8 has 3
    // bytes after the header, and 3 becomes the frame's length.
    const uint8_t dlc = rec[4] > 8 ? 8 : rec[4];
    f.frame.length = static_cast<uint8_t>(present < dlc ? present : dlc);
    std::memcpy(f.frame.data, rec + 8, f.frame.length);
    f.frame.timestamp_us = f.time_us;
    *out = f;
    return true;
}

constexpr uint32_t kLinkSocketCan = 227;

// Frames read before the file breaks off stay in *out although the result is false.
bool read_pcap(const std::string& bytes, std::vector<CanLogFrame>* out, std::string* why) {
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t size = bytes.size();
    if (size < 24) {
        *why = "the capture's header breaks off";
        return false;
    }
    const uint32_t magic = read_u32(d, false);
    // The magic was read as little-endian, so a value that comes out reversed marks a big-endian
    // file. The last two magics, one for each byte order, mark fractions in nanoseconds.
    const bool swap = magic == 0xD4C3B2A1u || magic == 0x4D3CB2A1u;
    const bool nanos = magic == 0xA1B23C4Du || magic == 0x4D3CB2A1u;
    const uint32_t link = read_u32(d + 20, swap);
    if (link != kLinkSocketCan) {
        *why = "its link type is " + std::to_string(link) + ", not SocketCAN (227)";
        return false;
    }
    size_t at = 24;
    uint32_t record = 0;
    while (at < size) {
        // Skipped records count too, so that origin and the error texts name the record's place in
        // the file.
        ++record;
        if (size - at < 16) {
            *why = "record " + std::to_string(record) + " breaks off";
            return false;
        }
        const uint32_t sec = read_u32(d + at, swap);
        const uint32_t frac = read_u32(d + at + 4, swap);
        const uint32_t incl = read_u32(d + at + 8, swap);
        at += 16;
        // Compared with the bytes left, since at + incl could overflow where size_t has 32 bits.
        if (incl > size - at) {
            *why = "record " + std::to_string(record) + " breaks off";
            return false;
        }
        CanLogFrame f{};
        // Nanoseconds are cut to microseconds: 1 s and 500000999 ns give 1500000.
        const uint64_t time_us =
            static_cast<uint64_t>(sec) * 1000000u + (nanos ? frac / 1000u : frac);
        // An error frame or a record too short is left out without failing the file.
        if (socketcan_record(d + at, incl, time_us, &f)) {
            f.origin = record;
            out->push_back(f);
        }
        at += incl;
    }
    return true;
}

// A pcapng interface's time stamp in microseconds: units of 10^-v seconds, or of 2^-v with the
// top bit of the resolution set.
uint64_t pcapng_time_us(uint64_t stamp, uint8_t resolution) {
    const unsigned v = resolution & 0x7F;
    // In binary units a resolution of 0x8A means 2^-10 s: a stamp of 1536 is 1.5 s and gives
    // 1500000.
    if ((resolution & 0x80) != 0) {
        // The microseconds of any real time fit a double's mantissa (the board build has no
        // 128-bit integers).
        return static_cast<uint64_t>(
            std::ldexp(static_cast<long double>(stamp), -static_cast<int>(v)) * 1e6L);
    }
    uint64_t t = stamp;
    // Finer units are divided down and coarser ones multiplied up: v = 9 takes 1500000000 to
    // 1500000, v = 3 takes 1500 to the same value. With v = 6 neither loop runs.
    for (unsigned i = 6; i < v; ++i)
        t /= 10;
    for (unsigned i = v; i < 6; ++i)
        t *= 10;
    return t;
}

// Walks the blocks by their length fields. A section sets the byte order, an interface block the
// link type and time unit, an enhanced packet block may give a frame; other blocks are stepped
// over.
bool read_pcapng(const std::string& bytes, std::vector<CanLogFrame>* out, std::string* why) {
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t size = bytes.size();
    constexpr uint32_t kSection = 0x0A0D0D0Au, kInterface = 1, kEnhanced = 6;
    struct Interface {
        uint32_t link;
        uint8_t resolution;
    };
    std::vector<Interface> interfaces;  // of the current section
    bool swap = false;
    bool any_socketcan = false;
    size_t at = 0;
    uint32_t block = 0;
    while (at < size) {
        ++block;
        const std::string broken = "block " + std::to_string(block) + " breaks off";
        // The smallest block has 12 bytes: its type, its length and the length repeated at the
        // end.
        if (size - at < 12) {
            *why = broken;
            return false;
        }
        const uint32_t type =
            read_u32(d + at, false);  // the section's type reads the same both ways
        if (type == kSection) {
            if (size - at < 28) {
                *why = broken;
                return false;
            }
            // The order mark is judged before the length is read, because it decides the byte
            // order of this very block.
            const uint32_t order = read_u32(d + at + 8, false);
            if (order != 0x1A2B3C4Du && order != 0x4D3C2B1Au) {
                *why = "block " + std::to_string(block) + " is no pcapng section";
                return false;
            }
            swap = order == 0x4D3C2B1Au;
            // Interface numbers start over with each section.
            interfaces.clear();
        }
        const uint32_t length = read_u32(d + at + 4, swap);
        // The minimum of 12 also keeps body_size from wrapping and makes each round move forward,
        // so the loop ends.
        if (length < 12 || length % 4 != 0 || length > size - at) {
            *why = broken;
            return false;
        }
        const uint8_t* body = d + at + 8;
        const size_t body_size = length - 12;
        if (read_u32(d + at, swap) == kInterface && body_size >= 8) {
            // The 6 means microseconds, the unit in force when no option names another.
            Interface i{
                static_cast<uint32_t>(swap ? (body[0] << 8 | body[1]) : (body[1] << 8 | body[0])),
                6};
            // Options: code, length, value padded to four bytes; code 9 the time resolution.
            for (size_t o = 8; o + 4 <= body_size;) {
                const uint32_t code =
                    swap ? (body[o] << 8 | body[o + 1]) : (body[o + 1] << 8 | body[o]);
                const uint32_t n =
                    swap ? (body[o + 2] << 8 | body[o + 3]) : (body[o + 3] << 8 | body[o + 2]);
                // Code 0 ends the options. One that claims more than the body holds ends them as
                // well, without refusing the block.
                if (code == 0 || o + 4 + n > body_size) break;
                if (code == 9 && n >= 1) i.resolution = body[o + 4];
                // The length field leaves the padding out, so it is added here: n = 1 moves on by
                // 4 + 4 = 8 bytes.
                o += 4 + ((n + 3) & ~3u);
            }
            any_socketcan = any_socketcan || i.link == kLinkSocketCan;
            // Interfaces of other link types are stored too, because packets name theirs by its
            // position in this list.
            interfaces.push_back(i);
        } else if (read_u32(d + at, swap) == kEnhanced && body_size >= 20) {
            const uint32_t id = read_u32(body, swap);
            // The stamp comes as two 32-bit halves, the high one first in either byte order.
            const uint64_t stamp =
                static_cast<uint64_t>(read_u32(body + 4, swap)) << 32 | read_u32(body + 8, swap);
            const uint32_t captured = read_u32(body + 12, swap);
            // The data follow 20 bytes of fixed fields; the branch's condition makes sure the
            // subtraction cannot wrap.
            if (captured > body_size - 20) {
                *why = broken;
                return false;
            }
            CanLogFrame f{};
            // A packet of an unknown interface or of another link type is skipped and is no error.
            if (id < interfaces.size() && interfaces[id].link == kLinkSocketCan &&
                socketcan_record(body + 20, captured,
                                 pcapng_time_us(stamp, interfaces[id].resolution), &f)) {
                f.origin = block;
                out->push_back(f);
            }
        }
        at += length;
    }
    // A capture that mixes link types passes with its CAN frames; one without a SocketCAN
    // interface is refused instead of looking like an empty log.
    if (!any_socketcan) {
        *why = "it has no SocketCAN interface (link type 227)";
        return false;
    }
    return true;
}

}  // namespace

// Accepts pcap in both byte orders with microsecond or nanosecond stamps, and the type of a pcapng
// section block, which has to come first in the file.
bool canlog_is_capture(const std::string& bytes) {
    if (bytes.size() < 4) return false;
    const uint32_t m = read_u32(reinterpret_cast<const uint8_t*>(bytes.data()), false);
    return m == 0xA1B2C3D4u || m == 0xD4C3B2A1u || m == 0xA1B23C4Du || m == 0x4D3CB2A1u ||
           m == 0x0A0D0D0Au;
}

bool canlog_read_capture(const std::string& bytes, std::vector<CanLogFrame>* out,
                         std::string* why) {
    if (!canlog_is_capture(bytes)) {
        *why = "it is no pcap or pcapng capture";
        return false;
    }
    const uint32_t m = read_u32(reinterpret_cast<const uint8_t*>(bytes.data()), false);
    return m == 0x0A0D0D0Au ? read_pcapng(bytes, out, why) : read_pcap(bytes, out, why);
}

bool canlog_read_pcap(const std::string& path, std::vector<CanLogFrame>* out) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    // The iterators read the stream's buffer and leave its state alone, so this tests the opening:
    // a file that did not open has the fail bit set without the end bit. The reason in why is
    // dropped.
    return in.good() || in.eof() ? canlog_read_capture(bytes, out, &why) : false;
}

// Reads a time stamp, five decimal fields and then one hex byte per comma. On false *out may
// already be partly filled.
bool canlog_parse_message(const char* line, N2kLogMessage* out) {
    int year, month, day, hour, minute;
    double second;
    unsigned priority, pgn, source, destination, length;
    // Recorders write the time stamp as "2016-04-09T16:41:09.078Z" or "2016-04-09-16:41:09.078".
    char separator = 0;
    int stamp = 0;
    if (std::sscanf(line, "%4d-%2d-%2d%c%2d:%2d:%lf%n", &year, &month, &day, &separator, &hour,
                    &minute, &second, &stamp) != 7 ||
        (separator != 'T' && separator != '-')) {
        return false;
    }
    const char* rest = line + stamp;
    if (separator == 'T' && *rest == 'Z') ++rest;
    int used = 0;
    if (std::sscanf(rest, ",%u,%u,%u,%u,%u%n", &priority, &pgn, &source, &destination, &length,
                    &used) != 5) {
        return false;
    }
    // These limits let the casts to eight bits below lose nothing and keep the PGN within 18 bits.
    if (priority > 7 || pgn > 0x3FFFF || source > 255 || destination > 255 || length > 1785)
        return false;
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // The whole seconds go through the calendar and only the fraction is rounded: 9.078 becomes 9
    // s and 78000 us.
    const double whole = static_cast<double>(static_cast<int>(second));
    t.tm_sec = static_cast<int>(whole);
    // timegm takes the fields as UTC whatever the machine's time zone; mktime would shift the
    // stamps.
    const time_t epoch = timegm(&t);
    out->time_us = static_cast<uint64_t>(epoch) * 1000000u +
                   static_cast<uint64_t>(std::llround((second - whole) * 1e6));
    out->priority = static_cast<uint8_t>(priority);
    out->pgn = pgn;
    out->source = static_cast<uint8_t>(source);
    out->destination = static_cast<uint8_t>(destination);
    out->data.clear();
    const char* p = rest + used;
    // Stops at the first character that is no comma, so a line end does no harm. The count of
    // bytes must then match the length field.
    while (*p == ',') {
        ++p;
        const int hi = hex_digit(p[0]);
        const int lo = hi < 0 ? -1 : hex_digit(p[1]);
        if (lo < 0) return false;
        out->data.push_back(static_cast<uint8_t>((hi << 4) | lo));
        p += 2;
    }
    return out->data.size() == length;
}

std::string canlog_format_message(const N2kLogMessage& m) {
    const time_t seconds = static_cast<time_t>(m.time_us / 1000000u);
    struct tm t {};
    gmtime_r(&seconds, &t);
    // 64 characters hold the fixed fields, and each byte takes three more, as in ",ff". The unused
    // tail is cut off before the return.
    std::string line(64 + m.data.size() * 3, '\0');
    // Digits below the millisecond are cut, not rounded: 78999 us prints as .078.
    int n = std::snprintf(line.data(), line.size(),
                          "%04d-%02d-%02dT%02d:%02d:%02d.%03uZ,%u,%" PRIu32 ",%u,%u,%zu",
                          t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                          static_cast<unsigned>(m.time_us % 1000000u / 1000u), m.priority, m.pgn,
                          m.source, m.destination, m.data.size());
    for (uint8_t b : m.data)
        n += std::snprintf(line.data() + n, line.size() - n, ",%02x", b);
    line.resize(static_cast<size_t>(n));
    return line;
}

// Reads lines such as "16:29:27.082 R 09F80203 01 02". They have no date, so time_us counts from
// midnight, here 59367082000; read_text adds the days. *out is written only on success.
bool canlog_parse_gateway(const char* line, CanLogFrame* out) {
    unsigned hour, minute, second, millis;
    char direction = 0;
    char id_text[16] = {};
    int used = 0;
    if (std::sscanf(line, " %2u:%2u:%2u.%3u %c %15s%n", &hour, &minute, &second, &millis,
                    &direction, id_text, &used) != 6) {
        return false;
    }
    if (hour > 23 || minute > 59 || second > 59 || (direction != 'R' && direction != 'T'))
        return false;
    // The buffer takes 15 characters, more than the 8 allowed, so that an overlong identifier is
    // noticed and not cut to a valid one.
    const size_t digits = std::strlen(id_text);
    if (digits == 0 || digits > 8) return false;
    CanFrame f{};
    uint32_t id = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int d = hex_digit(id_text[i]);
        if (d < 0) return false;
        id = (id << 4) | static_cast<uint32_t>(d);
    }
    // The digits written decide, not the value: "0123" is an extended identifier, "123" a standard
    // one.
    f.extended = digits > 3 ? 1 : 0;
    if (id > (f.extended ? CAN_WIRE_EFF_MASK : 0x7FFu)) return false;
    f.id = id;
    const char* p = line + used;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0' || *p == '\r' || *p == '\n') break;
        const int hi = hex_digit(p[0]);
        const int lo = hi < 0 ? -1 : hex_digit(p[1]);
        // The 'x' fails the test below, so p[2] is read only after two valid digits. Asking for a
        // separator refuses bytes run together, such as "0102".
        const char after = lo < 0 ? 'x' : p[2];
        if (lo < 0 ||
            (after != ' ' && after != '\t' && after != '\0' && after != '\r' && after != '\n')) {
            return false;
        }
        if (f.length >= 8) return false;
        f.data[f.length++] = static_cast<uint8_t>((hi << 4) | lo);
        p += 2;
    }
    out->time_us = ((hour * 60u + minute) * 60u + second) * 1000000ull + millis * 1000ull;
    f.timestamp_us = out->time_us;
    out->frame = f;
    return true;
}

// Judges by the first characters alone, so the parser chosen may still refuse the line. Each chain
// of tests stops at its first mismatch, which keeps a short line from being read past its
// terminator.
CanLogLine canlog_line_kind(const char* line) {
    while (*line == ' ')
        ++line;
    if (line[0] == '(') return CanLogLine::candump;
    const auto digit = [&](int i) { return line[i] >= '0' && line[i] <= '9'; };
    if (digit(0) && digit(1) && line[2] == ':') return CanLogLine::gateway;
    if (digit(0) && digit(1) && digit(2) && digit(3) && line[4] == '-') return CanLogLine::message;
    return CanLogLine::other;
}

bool canlog_fast_packet_pgn(uint32_t pgn) {
    // The proprietary fast-packet PGNs by their range: addressed 126720, broadcast
    // 130816..131071 (the display's own 130836 and 130850 among them, and 130820).
    if (pgn == 126720 || (pgn >= 130816 && pgn <= 131071)) return true;
    static constexpr uint32_t kFast[] = {
        126208, 126464, 126983, 126984, 126985, 126986, 126987, 126988, 126996, 126998, 127233,
        127237, 127489, 127496, 127497, 127498, 127503, 127504, 127506, 127507, 127509, 127510,
        127511, 127512, 127513, 127514, 128275, 128520, 129029, 129038, 129039, 129040, 129041,
        129044, 129045, 129284, 129285, 129301, 129302, 129538, 129540, 129541, 129542, 129545,
        129547, 129549, 129551, 129556, 129792, 129793, 129794, 129795, 129796, 129797, 129798,
        129799, 129800, 129801, 129802, 129803, 129804, 129805, 129806, 129807, 129808, 129809,
        129810, 130052, 130053, 130054, 130060, 130061, 130064, 130065, 130066, 130067, 130068,
        130069, 130070, 130071, 130072, 130073, 130074, 130320, 130321, 130322, 130323, 130324,
        130567, 130577, 130578,
    };
    // The search does not rely on the order of the list.
    for (uint32_t p : kFast) {
        if (p == pgn) return true;
    }
    return false;
}

// Appends one frame or the pieces of a fast packet, each with the message's time stamp. On false
// nothing has been appended and no sequence number used up.
bool canlog_frame_message(const N2kLogMessage& m, CanLogSequences* sequences,
                          std::vector<CanLogFrame>* out) {
    CanLogFrame f{};
    f.time_us = m.time_us;
    f.frame.extended = 1;
    f.frame.id = mq2k_id_encode({m.priority, m.pgn, m.source, m.destination});
    f.frame.timestamp_us = m.time_us;
    // A longer message of a PGN the list lacks can only have travelled in pieces too.
    if (!canlog_fast_packet_pgn(m.pgn) && m.data.size() <= 8) {
        f.frame.length = static_cast<uint8_t>(m.data.size());
        // A message without data has no buffer to copy from.
        if (!m.data.empty()) std::memcpy(f.frame.data, m.data.data(), m.data.size());
        out->push_back(f);
        return true;
    }
    const uint8_t count = mq2k_fp_frame_count(m.data.size());
    if (count == 0) return false;  // longer than a fast packet holds
    // Each pair of source and PGN has its own counter. The source sits above the PGN's 32 bits, so
    // two pairs cannot share a key.
    uint8_t& sequence = (*sequences)[(static_cast<uint64_t>(m.source) << 32) | m.pgn];
    for (uint8_t i = 0; i < count; ++i) {
        mq2k_fp_frame(m.data.data(), m.data.size(), sequence, i, f.frame.data);
        // Each piece goes out with eight bytes, the last one too, however few of them the message
        // still fills.
        f.frame.length = 8;
        out->push_back(f);
    }
    // The sequence number has three bits, so 7 is followed by 0. It changes from message to
    // message so that a receiver can tell their pieces apart.
    sequence = static_cast<uint8_t>((sequence + 1) & 0x07);
    return true;
}

// Turns log stamps into due times that keep the log's gaps. When the stamps jump back, the log is
// anchored anew at the last due time, so due times do not go back with them. With a pacer starting
// from 0, the stamps 100, 300, 50 and 150 are due at 0, 200, 200 and 300, and *back is true for
// the 50.
uint64_t canlog_pace(CanLogPacer* p, uint64_t stamp_us, bool* back) {
    *back = p->started && stamp_us < p->last_stamp_us;
    if (!p->started || *back) {
        p->started = true;
        p->base_stamp_us = stamp_us;
        p->base_due_us = p->last_due_us;
    }
    // Set after the comparison at the top, which needs the previous stamp.
    p->last_stamp_us = stamp_us;
    p->last_due_us = p->base_due_us + (stamp_us - p->base_stamp_us);
    return p->last_due_us;
}

namespace {

// Formats may be mixed within one text, as each line is judged by itself. The sequence counters
// and the day offset live for the whole text.
void read_text(const std::string& text, std::vector<CanLogFrame>* frames, unsigned* skipped) {
    CanLogSequences sequences;
    constexpr uint64_t kDayUs = 86400ull * 1000000u;
    uint64_t day_us = 0;
    uint64_t last_gateway_us = 0;
    std::istringstream in(text);
    uint32_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty()) continue;
        CanLogFrame f{};
        N2kLogMessage m{};
        // A message line can add several frames; the size before it lets the loop below give each
        // of them the line's number.
        const size_t before = frames->size();
        bool taken = false;
        switch (canlog_line_kind(line.c_str())) {
            case CanLogLine::candump:
                taken = canlog_parse_candump(line.c_str(), &f, nullptr);
                if (taken) frames->push_back(f);
                break;
            case CanLogLine::gateway:
                taken = canlog_parse_gateway(line.c_str(), &f);
                if (taken) {
                    // A drop of more than half a day is taken as midnight: 23:59:59 followed by
                    // 00:00:01 gives 86401 s. A smaller step back, as from lines slightly out of
                    // order, keeps the day.
                    if (f.time_us + day_us + kDayUs / 2 < last_gateway_us) day_us += kDayUs;
                    f.time_us += day_us;
                    f.frame.timestamp_us = f.time_us;
                    last_gateway_us = f.time_us;
                    frames->push_back(f);
                }
                break;
            case CanLogLine::message:
                taken = canlog_parse_message(line.c_str(), &m) &&
                        canlog_frame_message(m, &sequences, frames);
                break;
            case CanLogLine::other:
                break;
        }
        for (size_t i = before; i < frames->size(); ++i)
            (*frames)[i].origin = number;
        // Empty lines were passed over above; a line of another kind or one its parser refused
        // counts.
        if (!taken) ++*skipped;
    }
}

// The shifts give little-endian bytes on every host, as the magic in canlog_write_pcap announces.
void put_le32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<char>(v >> (8 * i)));
}

void put_le16(std::string* out, uint16_t v) {
    out->push_back(static_cast<char>(v));
    out->push_back(static_cast<char>(v >> 8));
}

}  // namespace

// Text is not refused: the result is true even when each line was skipped, so a caller has to look
// at *skipped and the list. *why is left alone then.
bool canlog_read_any(const std::string& bytes, std::vector<CanLogFrame>* out, unsigned* skipped,
                     bool* capture, std::string* why) {
    *skipped = 0;
    *capture = canlog_is_capture(bytes);
    if (*capture) return canlog_read_capture(bytes, out, why);
    read_text(bytes, out, skipped);
    return true;
}

std::string canlog_write_pcap(const std::vector<CanLogFrame>& frames) {
    std::string out;
    // 24 bytes of file header, then a record header of 16 and a frame of 16 for each entry.
    out.reserve(24 + frames.size() * 32);
    put_le32(&out, 0xA1B2C3D4u);  // little-endian, microsecond time stamps
    // Version 2.4 of the pcap format.
    put_le16(&out, 2);
    put_le16(&out, 4);
    put_le32(&out, 0);  // time zone
    put_le32(&out, 0);  // accuracy
    put_le32(&out, 65535);
    put_le32(&out, kLinkSocketCan);
    for (const CanLogFrame& f : frames) {
        put_le32(&out, static_cast<uint32_t>(f.time_us / 1000000u));
        put_le32(&out, static_cast<uint32_t>(f.time_us % 1000000u));
        // Captured and original length: the whole can_frame of 16 bytes, whatever the frame's own
        // length.
        put_le32(&out, 16);
        put_le32(&out, 16);
        // The kernel's can_frame, its identifier in network byte order as link type 227 has it.
        uint32_t id = f.frame.id & (f.frame.extended ? CAN_WIRE_EFF_MASK : 0x7FFu);
        // The identifier was masked first, so that stray high bits cannot pose as these flags.
        if (f.frame.extended) id |= CAN_WIRE_EFF_FLAG;
        if (f.frame.remote) id |= CAN_WIRE_RTR_FLAG;
        for (int i = 3; i >= 0; --i)
            out.push_back(static_cast<char>(id >> (8 * i)));
        const uint8_t length = f.frame.length > 8 ? 8 : f.frame.length;
        out.push_back(static_cast<char>(length));
        out.append(3, '\0');
        // The data field is written in full, with 0 past the length, so that leftovers in the
        // frame stay out of the file.
        for (uint8_t i = 0; i < 8; ++i)
            out.push_back(static_cast<char>(i < length ? f.frame.data[i] : 0));
    }
    return out;
}

// True when f completes a message: at once for a single-frame PGN, with the last missing piece for
// a fast packet. The header fields of *out are set even when a piece returns false, while data
// keeps its old content, so use *out only after true.
bool canlog_reassemble(CanLogReassembly* r, const CanFrame& f, uint64_t time_us,
                       N2kLogMessage* out) {
    if (!f.extended || f.remote) return false;
    const Mq2kHeader h = mq2k_id_decode(f.id);
    out->time_us = time_us;
    out->priority = h.priority;
    out->pgn = h.pgn;
    out->source = h.source;
    out->destination = h.destination;
    if (!canlog_fast_packet_pgn(h.pgn)) {
        out->data.assign(f.data, f.data + f.length);
        return true;
    }
    // The time comes from the log and not from the clock, so pieces age by the log's own gaps
    // however fast it is read.
    const uint32_t now_ms = static_cast<uint32_t>(time_us / 1000u);
    // Stale pieces go before the new one is taken, so that it cannot complete a message whose
    // other pieces are long past.
    mq2k_fp_expire(&r->table, now_ms);
    Mq2kFastPacketDone done{};
    if (!mq2k_fp_receive(&r->table, h.source, h.pgn, f.data, f.length, now_ms, &done)) return false;
    out->data.assign(done.data, done.data + done.length);
    return true;
}
