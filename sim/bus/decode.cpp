/*
 * Turns one reassembled NMEA 2000 message into a line of text: PGN, source, destination if not
 * global, and contents. A message whose PGN has an entry in n2k_receive_handlers is run through
 * that handler, and the text is read back from what it left in the live store and in g_faults.
 * Messages without a handler, and the backlight PGN, are taken apart here byte by byte. Decoding
 * therefore works on state shared by the whole process: decode_init has to come first, calls must
 * not overlap, and what earlier messages taught the receive code can change the text of later
 * ones.
 */
#include "sim/bus/decode.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "live/live.h"
#include "live/live_names.h"
#include "n2k/n2k.h"
#include "n2k/n2k_rx.h"
#include "ui/fault_table.h"

namespace {

constexpr uint32_t PGN_ACKNOWLEDGE = 59392;
constexpr uint32_t PGN_REQUEST = 59904;
constexpr uint32_t PGN_ADDRESS_CLAIM = 60928;
constexpr uint32_t PGN_GROUP_FUNCTION = 126208;
constexpr uint32_t PGN_PGN_LIST = 126464;
constexpr uint32_t PGN_HEARTBEAT = 126993;
constexpr uint32_t PGN_PRODUCT_INFO = 126996;
constexpr uint32_t PGN_BACKLIGHT = 65291;
constexpr uint32_t PGN_TANK_CONFIG = 130836;
constexpr uint32_t PGN_FAULT_BITS = 130850;

// Supplies names only: a PGN absent from the list is still decoded, with its bare number in the
// text.
struct PgnName {
    uint32_t pgn;
    const char* name;
};

// The display's PGNs as its table lists them, then the network's own.
constexpr PgnName kPgnNames[] = {
    {127489, "engine parameters, dynamic"},
    {127488, "engine parameters, rapid update"},
    {127505, "fluid level"},
    {129026, "COG and SOG, rapid update"},
    {128259, "speed, water referenced"},
    {128267, "water depth"},
    {127250, "vessel heading"},
    {127245, "rudder"},
    {130312, "temperature"},
    {127508, "battery status"},
    {127493, "transmission parameters, dynamic"},
    {129033, "time and date"},
    {65285, "proprietary, steering assist"},
    {65287, "proprietary, throttle"},
    {65288, "proprietary, throttle"},
    {65291, "proprietary, backlight"},
    {65310, "proprietary, winterization"},
    {65311, "proprietary, steering status"},
    {130850, "proprietary, fault bits"},
    {130836, "proprietary, tank command"},
    {130838, "proprietary, unit fields"},
    {PGN_ACKNOWLEDGE, "ISO acknowledgement"},
    {PGN_REQUEST, "ISO request"},
    {60160, "ISO transport, data"},
    {60416, "ISO transport, connection management"},
    {PGN_ADDRESS_CLAIM, "ISO address claim"},
    {PGN_GROUP_FUNCTION, "group function"},
    {PGN_PGN_LIST, "PGN list"},
    {PGN_HEARTBEAT, "heartbeat"},
    {PGN_PRODUCT_INFO, "product information"},
};

// What the fault handler reported for the message being decoded.
struct FaultReport {
    // Codes count from 1, and active is 1 or 0.
    uint32_t group, code, active;
};
// Filled by on_fault_bitmap while a handler runs; received() empties it before each handler call,
// so it describes one message only.
std::vector<FaultReport> g_faults;

// The handler hands over the message's bitmap; code c is bit (c - 1) % 8 of byte (c - 1) / 8,
// read for each code of the group the fault table has, as the display's fault list reads it.
void on_fault_bitmap(uint32_t group, uint32_t, const uint8_t* bitmap, uint32_t bytes) {
    // Code 10, for example, is byte 9 / 8 = 1, bit 9 % 8 = 1. Code 0 has no bit, and codes beyond
    // the bitmap's end are passed over, so a short bitmap is never read past its last byte.
    for (const FaultRow& row : fault_table) {
        if (row.group != group || row.code == 0 || (row.code - 1) / 8 >= bytes) continue;
        const bool active = (bitmap[(row.code - 1) / 8] >> ((row.code - 1) % 8) & 1u) != 0;
        g_faults.push_back({group, row.code, active ? 1u : 0u});
    }
}

// Low byte first: 34 12 gives 0x1234. The caller checks the length.
uint16_t u16(const uint8_t* d) {
    return static_cast<uint16_t>(d[0] | (d[1] << 8));
}
// Three bytes, low byte first, the form PGNs take inside messages: 00 ED 01 gives 0x01ED00, which
// is 126208.
uint32_t u24(const uint8_t* d) {
    return d[0] | (static_cast<uint32_t>(d[1]) << 8) | (static_cast<uint32_t>(d[2]) << 16);
}

// The attribute lets the compiler check the arguments against the format, as it does for printf.
std::string text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char* format, ...) {
    // One call yields at most 511 characters and anything longer is cut off, so texts of open
    // length, such as hex dumps and record lists, are joined from several calls.
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

std::string hex_bytes(const std::vector<uint8_t>& d) {
    std::string s;
    for (uint8_t b : d)
        s += text("%s%02X", s.empty() ? "" : " ", b);
    return s.empty() ? "no data" : s;
}

std::string pgn_text(uint32_t pgn) {
    const char* name = decode_pgn_name(pgn);
    return name != nullptr ? text("%" PRIu32 " (%s)", pgn, name) : text("%" PRIu32, pgn);
}

// "engine_speed:0 4400 rpm": a record the handler wrote, as the store holds it.
std::string record_text(int32_t id, int32_t instance, const LiveRecord& r) {
    // An id without a name entry is shown as "spare" and gets no unit.
    const LiveName* n = live_name_of(id);
    std::string s = text("%s:%d ", n != nullptr ? n->name : "spare", instance);
    const std::string unit = n != nullptr ? n->unit : "";
    // Addresses are the one unit printed in hex, and the unit word itself is left off.
    if (unit == "address") return s + text("0x%02X", r.value & 0xFF);
    // The record's type decides how its value is read: the same 32 bits 0xFFFFFFFF print as
    // 4294967295 when unsigned and as -1 when signed.
    switch (r.value_type) {
        case LIVE_TYPE_UNSIGNED:
        case LIVE_TYPE_UNSIGNED_ALT:
            s += text("%" PRIu32, r.value);
            break;
        case LIVE_TYPE_SIGNED:
        case LIVE_TYPE_SIGNED_ALT:
            s += text("%" PRId32, static_cast<int32_t>(r.value));
            break;
        default:
            s += text("%g", static_cast<double>(live_value_as_float(r)));
            break;
    }
    return unit.empty() ? s : s + " " + unit;
}

// Every record written since the store was last aged out, in id order.
std::string written_records() {
    std::string s;
    for (int32_t id = 0; id < LIVE_PARAMETER_COUNT; ++id) {
        for (int32_t i = 0; i < LIVE_INSTANCE_COUNT; ++i) {
            LiveRecord r{};
            // Validity is the only sign that a record was written, which holds only if
            // forget_records ran before the handler.
            if (!live_get(&r, id, i) || !live_is_valid(r)) continue;
            s += (s.empty() ? "" : ", ") + record_text(id, i, r);
        }
    }
    return s;
}

// Ages every record out, so that what the next handler writes is all that is valid.
void forget_records() {
    // Runs as many ageing steps as fit in the time-out, one after the other, so no real time has
    // to pass.
    for (int32_t step = 0; step < LIVE_TIMEOUT_MS / LIVE_AGE_STEP_MS; ++step)
        live_age();
}

std::string faults_text() {
    std::string on;
    size_t clear = 0;
    // Active faults are listed as group:code, for example "2:5 2:9"; the clear ones are only
    // counted.
    for (const FaultReport& f : g_faults) {
        if (f.active != 0) {
            on += text("%s%" PRIu32 ":%" PRIu32, on.empty() ? "" : " ", f.group, f.code);
        } else {
            ++clear;
        }
    }
    return "faults active " + (on.empty() ? std::string("none") : on) +
           text(" (%zu of the fault table's codes of the group clear)", clear);
}

// Null when no handler is registered, which sends decode_message to network() instead.
Mq2kMessageHandler handler_of(uint32_t pgn) {
    for (const N2kReceiveHandler& h : n2k_receive_handlers) {
        if (h.pgn == pgn) return h.handler;
    }
    return nullptr;
}

// Through the display's own handler; what it took, or why it took nothing.
std::string received(const Mq2kMessage& m, Mq2kMessageHandler handler) {
    // Both must be emptied before the handler runs, or results of the previous message would be
    // reported as this one's.
    forget_records();
    g_faults.clear();
    handler(&m);
    std::string s = written_records();
    if (m.pgn == PGN_FAULT_BITS && !g_faults.empty())
        s = faults_text() + (s.empty() ? "" : "; " + s);
    if (!s.empty()) return s;
    // The generation is state from earlier traffic: the product information case in network()
    // feeds rx_product_info and reports when it changes. The same fluid level message can thus
    // decode differently before and after that message.
    if (m.pgn == 127505 && n2k_engine_system_type() == 0) {
        return "the display takes nothing from it yet: the engine management module's "
               "generation is not known (no product information of an EMM seen: helmsim nodes has "
               "the modules send theirs)";
    }
    if (m.pgn == 129033) return "the display takes nothing from it";
    return "the display takes nothing from it (" + hex_bytes({m.data, m.data + m.length}) + ")";
}

std::string group_function(const Mq2kMessage& m) {
    const uint8_t* d = m.data;
    // The function code and the 3-byte PGN take four bytes; anything shorter is shown as hex.
    if (m.length < 4) return hex_bytes({d, d + m.length});
    const uint32_t pgn = u24(d + 1);
    switch (d[0]) {
        case 0:
            return "request about " + pgn_text(pgn);
        // Byte 5 counts the fields, byte 6 is the field number and bytes 7 and 8 its value. 01 1F
        // FF 00 F8 01 03 2A 00 reads as a command to 65311, field 3 = 42. Other shapes are dumped
        // in hex from byte 4 on.
        case 1: {
            // The display's own form: priority, one field, a 16-bit value.
            if (m.length >= 9 && d[5] == 1) {
                return "command to " + pgn_text(pgn) +
                       text(": field %u = %u", d[6], static_cast<unsigned>(u16(d + 7)));
            }
            return "command to " + pgn_text(pgn) + ": " + hex_bytes({d + 4, d + m.length});
        }
        case 2: {
            std::string s = "acknowledgement about " + pgn_text(pgn);
            if (m.length >= 6) s += text(": PGN error %u, %u parameter codes", d[4] & 0x0F, d[5]);
            bool taken = false;
            for (uint32_t p : n2k_acknowledged_pgns)
                taken = taken || p == pgn;
            if (taken) {
                // The count is taken before the handler call so that a change proves this message
                // was recorded as an answer. Without that check, ok could still be the result of
                // an earlier acknowledgement from the same source.
                const uint32_t before = n2k_steering_answer_from(m.source).acknowledgements;
                if (rx_command_ack(&m) < 0) return s + "; the display takes it as no acknowledge";
                if (pgn == 65311 && n2k_steering_answer_from(m.source).acknowledgements != before) {
                    s += n2k_steering_answer_from(m.source).ok != 0
                             ? "; the display takes it as accepted"
                             : "; the display takes it as refused";
                }
            }
            return s;
        }
        default:
            return text("function %u about ", d[0]) + pgn_text(pgn);
    }
}

std::string network(const Mq2kMessage& m) {
    const uint8_t* d = m.data;
    const uint16_t n = m.length;
    switch (m.pgn) {
        case PGN_ADDRESS_CLAIM: {
            if (n < 8) break;
            // Byte 0 is the lowest, so the loop starts at byte 7 and shifts each earlier byte in
            // beneath it.
            uint64_t name = 0;
            for (int i = 7; i >= 0; --i)
                name = (name << 8) | d[i];
            return text("NAME %016" PRIX64 ": ", name) + decode_name_text(name);
        }
        case PGN_REQUEST:
            if (n < 3) break;
            return "for " + pgn_text(u24(d));
        case PGN_ACKNOWLEDGE:
            if (n < 8) break;
            return text("control %u, group function %u, from 0x%02X, about ", d[0], d[1], d[4]) +
                   pgn_text(u24(d + 5));
        case PGN_HEARTBEAT:
            if (n < 3) break;
            // The interval is in milliseconds: 60 EA is 60000, shown as 60.00 s.
            return text("interval %.2f s, sequence %u", u16(d) / 1000.0, d[2]);
        case PGN_PGN_LIST: {
            if (n < 1) break;
            std::string s = d[0] == 0 ? "sends" : d[0] == 1 ? "receives" : "list";
            // Entries start after the leading byte. With n = 8 they are read at 1 and 4, and the
            // single byte left at 7 is ignored.
            for (uint16_t i = 1; i + 3 <= n; i += 3)
                s += text(" %" PRIu32, u24(d + i));
            return s;
        }
        case PGN_PRODUCT_INFO: {
            DecodeProduct p;
            if (!decode_product(d, n, &p)) break;
            // The text comes from decode_product, but the message still has to reach
            // rx_product_info, since fluid level decoding depends on the type it sets. Comparing
            // before and after mentions the generation only when it changes.
            const uint8_t before = n2k_engine_system_type();
            rx_product_info(&m);
            std::string s = decode_product_text(p);
            const uint8_t after = n2k_engine_system_type();
            if (after != before)
                s += text("; the display takes it for an engine management module of generation %u",
                          after);
            return s;
        }
        case PGN_GROUP_FUNCTION:
            return group_function(m);
        case PGN_BACKLIGHT:
            // Its handler sets the lights of the process it runs in: the byte is shown as sent.
            if (n < 3) break;
            // The byte is signed: 0xF6 shows as -10.
            return text(
                "brightness %d (a percentage: below 0 the lowest step, above 100 the "
                "highest)",
                static_cast<int8_t>(d[2]));
        case PGN_TANK_CONFIG:
            // Sent by the display, never received: its fields as the display writes them.
            if (n < 11) break;
            // Byte 5 holds two values: 0x21 is type 1, code a 2. The capacity is 32 bits, low half
            // first: E8 03 00 00 is 1000, or 100 L.
            return text(
                "to 0x%02X: fluid instance %u, type %u, code a %u, code b %u, capacity "
                "%" PRIu32 " (0.1 L), sequence %u",
                d[3], d[4], d[5] & 0x0F, d[5] >> 4, d[10] >> 4,
                static_cast<uint32_t>(u16(d + 6)) | static_cast<uint32_t>(u16(d + 8)) << 16, d[2]);
        default:
            break;
    }
    // Reached by PGNs without a case and by messages too short for theirs.
    return hex_bytes({d, d + n});
}

}  // namespace

// Call before the first decode_message; without the sink, on_fault_bitmap would never be called
// and fault messages would show no faults.
void decode_init() {
    live_init();
    n2k_rx_reset();
    n2k_reset_for_test();
    n2k_set_fault_sink(on_fault_bitmap);
}

const char* decode_pgn_name(uint32_t pgn) {
    for (const PgnName& p : kPgnNames) {
        if (p.pgn == pgn) return p.name;
    }
    return nullptr;
}

std::string decode_message(const N2kLogMessage& in) {
    Mq2kMessage m{};
    // The message borrows the bytes of in rather than copying them, so m.data is good only while
    // in lives.
    m.source = in.source;
    m.length = static_cast<uint16_t>(in.data.size());
    m.data = in.data.data();
    m.pgn = in.pgn;
    m.destination = in.destination;
    m.priority = in.priority;
    m.timestamp_us = in.time_us;
    std::string s = pgn_text(in.pgn) + text(" from 0x%02X", in.source);
    if (in.destination != MQ2K_ADDRESS_GLOBAL) s += text(" to 0x%02X", in.destination);
    // The backlight handler would act on this process, so it is bypassed and network() shows the
    // byte.
    const Mq2kMessageHandler handler = in.pgn == PGN_BACKLIGHT ? nullptr : handler_of(in.pgn);
    return s + ": " + (handler != nullptr ? received(m, handler) : network(m));
}

// Bit 48 belongs to no field, hence the shift by 49 for the class. 0xC032820000200001 gives unique
// 1, manufacturer 1, device instance 0, function 130, class 25, system instance 0, industry 4,
// arbitrary true.
DecodeName decode_name(uint64_t name) {
    DecodeName n{};
    n.unique = static_cast<uint32_t>(name & 0x1FFFFF);
    n.manufacturer = static_cast<uint16_t>((name >> 21) & 0x7FF);
    n.device_instance = static_cast<uint8_t>(name >> 32);
    n.function = static_cast<uint8_t>(name >> 40);
    n.device_class = static_cast<uint8_t>((name >> 49) & 0x7F);
    n.system_instance = static_cast<uint8_t>((name >> 56) & 0x0F);
    n.industry = static_cast<uint8_t>((name >> 60) & 0x07);
    n.arbitrary = (name >> 63) != 0;
    return n;
}

std::string decode_name_text(uint64_t name) {
    const DecodeName n = decode_name(name);
    return text("unique %" PRIu32
                ", manufacturer %u, device instance %u, function %u, class %u, "
                "system instance %u, industry %u%s",
                n.unique, n.manufacturer, n.device_instance, n.function, n.device_class,
                n.system_instance, n.industry, n.arbitrary ? ", arbitrary address capable" : "");
}

bool decode_product(const uint8_t* d, size_t length, DecodeProduct* out) {
    // Two 16-bit numbers, four 32-byte texts and two single bytes: 4 + 128 + 2 = 134. On false,
    // *out is untouched.
    if (length < 134) return false;
    // A text field is 32 bytes, padded with spaces, 0xFF or zeros after its text.
    auto field = [&](size_t at) {
        // The explicit length matters, as a full field has no terminating zero.
        std::string s(reinterpret_cast<const char*>(d + at), 32);
        const size_t zero = s.find('\0');
        if (zero != std::string::npos) s.resize(zero);
        while (!s.empty() && (s.back() == ' ' || static_cast<uint8_t>(s.back()) == 0xFF))
            s.pop_back();
        // Runs after the trimming, so 0xFF padding is removed rather than turned into question
        // marks.
        for (char& c : s) {
            if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) > 0x7E) c = '?';
        }
        return s;
    };
    out->database_version = u16(d);
    out->product_code = u16(d + 2);
    out->model_id = field(4);
    out->software_version = field(36);
    out->model_version = field(68);
    out->serial_code = field(100);
    out->certification = d[132];
    out->load = d[133];
    return true;
}

std::string decode_product_text(const DecodeProduct& p) {
    // Fits the buffer of text() because decode_product limits each string to 32 characters.
    return text(
        "model \"%s\", software \"%s\", model version \"%s\", serial \"%s\", product "
        "code %u, database %u, certification %u, load %u",
        p.model_id.c_str(), p.software_version.c_str(), p.model_version.c_str(),
        p.serial_code.c_str(), p.product_code, p.database_version, p.certification, p.load);
}
