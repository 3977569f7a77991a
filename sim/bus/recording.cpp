/*
 * Writes one recorded event as a text line and reads such a line back, so the two functions must
 * change together. Both handle the time first and then a word that selects the form: a bus name,
 * "key" or "board". Frames borrow their ID#DATA text from canlog, while keys and board bytes are
 * handled here. The parser fills a local record, so *out is untouched when it returns false.
 */
#include "sim/bus/recording.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "sim/bus/canlog.h"

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string recording_format(const RecordLine& r) {
    char head[48];
    std::snprintf(head, sizeof head, "%" PRIu64 ".%06" PRIu64, r.time_us / 1000000u,
                  r.time_us % 1000000u);
    std::string line = head;
    switch (r.kind) {
        case RecordKind::frame: {
            // The candump line's frame part: "(...) can1 ID#DATA" without its time.
            const std::string dump = canlog_format_candump(r.frame, 0, "x");
            // In "(0000000000.000000) x 123#01" the search starts at the x, two past the bracket,
            // and takes what follows the next space: "123#01". A sender name must hold no space,
            // or recording_parse refuses the line.
            line += " can" + std::to_string(r.port) + " " + r.sender + " " +
                    dump.substr(dump.find(' ', dump.find(')') + 2) + 1);
            break;
        }
        case RecordKind::key:
            line += " key " + std::to_string(r.key) + (r.down ? " down" : " up");
            break;
        case RecordKind::board:
            line += " board";
            // Unsigned, because a negative char would be widened and formatted as FFFFFFF0 instead
            // of F0.
            for (unsigned char b : r.bytes) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02X", b);
                line += hex;
            }
            break;
    }
    return line;
}

bool recording_parse(const char* text, RecordLine* out) {
    unsigned long long seconds = 0;
    unsigned long micros = 0;
    char what[16] = {};
    int used = 0;
    // Six digits of microseconds, as the recorder writes them.
    if (std::sscanf(text, "%llu.%6lu %15s%n", &seconds, &micros, what, &used) != 3) return false;
    const char* dot = std::strchr(text, '.');
    // The scan alone would take "12.5" as 5 microseconds, so exactly six digits are required;
    // 12.345678 gives 12345678.
    if (dot == nullptr || std::strspn(dot + 1, "0123456789") != 6) return false;
    RecordLine r;
    r.time_us = seconds * 1000000ull + micros;
    const char* rest = text + used;
    if (std::strcmp(what, "key") == 0) {
        char verb[8] = {};
        char extra = 0;
        // extra matches only when more than white space follows the verb; the count is then 3 and
        // the line is refused.
        if (std::sscanf(rest, " %d %7s %c", &r.key, verb, &extra) != 2 || r.key < 1 || r.key > 5)
            return false;
        if (std::strcmp(verb, "down") != 0 && std::strcmp(verb, "up") != 0) return false;
        r.kind = RecordKind::key;
        r.down = verb[0] == 'd';
    } else if (std::strcmp(what, "board") == 0) {
        r.kind = RecordKind::board;
        for (const char* p = rest; *p != '\0' && *p != '\n';) {
            if (*p == ' ' || *p == '\r') {
                ++p;
                continue;
            }
            const int hi = hex_digit(p[0]);
            const int lo = hi < 0 ? -1 : hex_digit(p[1]);
            // Each byte must stand alone: "2431" is refused because no separator follows the first
            // pair.
            if (lo < 0 || (p[2] != ' ' && p[2] != '\0' && p[2] != '\n' && p[2] != '\r'))
                return false;
            r.bytes.push_back(static_cast<char>((hi << 4) | lo));
            p += 2;
        }
        if (r.bytes.empty()) return false;
    } else if (std::strcmp(what, "can0") == 0 || std::strcmp(what, "can1") == 0) {
        char sender[40] = {};
        char frame[64] = {};
        char extra = 0;
        if (std::sscanf(rest, " %39s %63s %c", sender, frame, &extra) != 2) return false;
        if (!canlog_parse_frame(frame, &r.frame)) return false;
        r.kind = RecordKind::frame;
        r.port = what[3] - '0';
        r.sender = sender;
        r.frame.timestamp_us = r.time_us;
    } else {
        return false;
    }
    *out = r;
    return true;
}
