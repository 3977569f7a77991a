/*
 * Turns the text after an interface name into identifier filters and decides for each frame
 * whether a dump shows it. Parsing splits at commas and adds to the caller's filter, which may
 * also hold PGNs and sources. A frame must first pass the identifier filters, then the PGN list,
 * then the source list; an empty list lets it through.
 */
#include "sim/bus/can_filter.h"

#include <algorithm>

#include "can/can_io.h"
#include "n2k/mq2k_id.h"

namespace {

// Eight digits at most, so the shifts cannot overflow 32 bits; *out is written only on success.
bool hex(const std::string& text, uint32_t* out) {
    if (text.empty() || text.size() > 8) return false;
    uint32_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return false;
        }
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
}

bool parse_one(const std::string& text, CanDumpFilter* out) {
    if (text == "j" || text == "J") {
        out->join = true;
        return true;
    }
    const size_t at = text.find_first_of(":~");
    if (at == std::string::npos) return false;
    CanIdFilter f{};
    const std::string id = text.substr(0, at);
    if (!hex(id, &f.id) || !hex(text.substr(at + 1), &f.mask)) return false;
    if (id.size() == 8) f.id |= CAN_WIRE_EFF_FLAG;
    f.inverted = text[at] == '~';
    out->ids.push_back(f);
    return true;
}

bool id_matches(const CanIdFilter& f, uint32_t id) {
    // Masking both sides makes ID bits outside the mask irrelevant. With 123~7FF, identifier 0x123
    // gives equal = true, inverted = true, and so no match.
    const bool equal = (id & f.mask) == (f.id & f.mask);
    return equal != f.inverted;
}

}  // namespace

bool can_filter_parse(const std::string& text, std::string* iface, CanDumpFilter* out,
                      std::string* why) {
    const size_t comma = text.find(',');
    *iface = text.substr(0, comma);
    if (comma == std::string::npos) return true;
    size_t at = comma + 1;
    for (;;) {
        const size_t next = text.find(',', at);
        const std::string one = text.substr(at, next == std::string::npos ? next : next - at);
        // An empty piece, as after a trailing comma, fails here too. Filters parsed before the bad
        // one stay in *out.
        if (!parse_one(one, out)) {
            *why = "'" + one + "' is no filter (ID:MASK or ID~MASK in hex, or j to join them)";
            return false;
        }
        if (next == std::string::npos) return true;
        at = next + 1;
    }
}

bool can_filter_pass(const CanDumpFilter& filter, const CanFrame& frame) {
    uint32_t id = frame.id & (frame.extended ? CAN_WIRE_EFF_MASK : 0x7FFu);
    if (frame.extended) id |= CAN_WIRE_EFF_FLAG;
    if (frame.remote) id |= CAN_WIRE_RTR_FLAG;
    // A lone "j" leaves ids empty and so restricts nothing; any_of over an empty list would reject
    // every frame.
    if (!filter.ids.empty()) {
        const auto matches = [&](const CanIdFilter& f) { return id_matches(f, id); };
        const bool pass = filter.join ? std::all_of(filter.ids.begin(), filter.ids.end(), matches)
                                      : std::any_of(filter.ids.begin(), filter.ids.end(), matches);
        if (!pass) return false;
    }
    if (filter.pgns.empty() && filter.sources.empty()) return true;
    // An 11-bit identifier carries no PGN or source, so either list excludes it.
    if (!frame.extended) return false;
    const Mq2kHeader h = mq2k_id_decode(frame.id);
    if (!filter.pgns.empty() &&
        std::find(filter.pgns.begin(), filter.pgns.end(), h.pgn) == filter.pgns.end())
        return false;
    return filter.sources.empty() || std::find(filter.sources.begin(), filter.sources.end(),
                                               h.source) != filter.sources.end();
}
