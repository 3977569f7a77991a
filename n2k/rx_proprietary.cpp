// Handlers of the proprietary PGNs of the engine management module, the steering and throttle
// units and the peer displays, and of the group-function acknowledgements.
#include <array>
#include <atomic>

#include "n2k/n2k.h"
#include "n2k/n2k_codes.h"
#include "n2k/n2k_rx.h"
#include "n2k/rx_fields.h"
#include "storage/settings.h"
#include "ui/page.h"

namespace {

// Which message arrived last with a matching header: 0 for 65287, 1 for 65288.
std::atomic<uint32_t> g_throttle_kind{0};
// Starts at 1, so that no failure is reported before the first acknowledgement.
std::atomic<uint32_t> g_steering_ok{1};
// Counts the acknowledgements about 65311, so that a page can tell an answer to its own command
// from the result of an earlier one. Stored after g_steering_ok.
std::atomic<uint32_t> g_steering_acks{0};
// The same by source address: a command goes to each steering unit, and each answers for itself.
struct SourceAnswer {
    std::atomic<uint32_t> ok{1};
    std::atomic<uint32_t> acknowledgements{0};  // stored after ok
};
// One entry for each value of a source byte, so a uint8_t address can index it without a range
// test.
std::array<SourceAnswer, 256> g_answers_from;
// Null until a sink is set; rx_fault_bits then skips the report but still records the sender.
std::atomic<N2kFaultSink> g_fault_sink{nullptr};

int position() {
    return settings_engine_position();
}

float bit(uint8_t byte, int n) {
    return ((byte >> n) & 1) != 0 ? 1.0f : 0.0f;
}

// Foot-throttle presence and selection, as 65287 and 65288 carry them in byte 3.
void put_foot_throttle(RxValues* values, const uint8_t* d) {
    // Bit 2 is presence and bit 0 selection: 0x05 stores 1.0 for both, 0x04 means present but not
    // selected.
    values->proprietary(LIVE_FOOT_THROTTLE_PRESENT, 0, bit(d[3], 2));
    values->proprietary(LIVE_FOOT_THROTTLE_SELECTED, 0, bit(d[3], 0));
}

// The live value of a source-address record as an address, whatever its validity.
int32_t recorded_address(int32_t id) {
    LiveRecord r{};
    live_get(&r, id, 0);
    return static_cast<int32_t>(live_value_as_float(r));
}

}  // namespace

uint32_t n2k_throttle_message_kind() {
    return g_throttle_kind.load();
}
uint32_t n2k_steering_command_ok() {
    return g_steering_ok.load();
}
uint32_t n2k_steering_acknowledgements() {
    return g_steering_acks.load();
}
N2kSteeringAnswer n2k_steering_answer_from(uint8_t address) {
    const SourceAnswer& a = g_answers_from[address];
    // The count first: a verdict stored with a later count is at least as new.
    const uint32_t acknowledgements = a.acknowledgements.load();
    // If an acknowledgement lands between the two loads, the caller gets the old count with the
    // new verdict, and sees the count move at its next call.
    return {acknowledgements, a.ok.load()};
}

void n2k_set_fault_sink(N2kFaultSink sink) {
    g_fault_sink.store(sink);
}

int rx_pgn65285(const Mq2kMessage* m) {
    // Byte 6 is read below, hence at least 7 bytes.
    if (m->length < 7 || !rx_header_is(m, MFR_CODE_ENGINE)) return 1;
    const uint8_t b = m->data[6];
    uint8_t assist;
    float level;
    // Bit 0 wins over bit 1, so 0x03 is minimum too. The setting and the live value use different
    // scales: minimum is 3 in the setting but 0.0 live, maximum is 1 in both.
    if ((b & 0x01) != 0) {
        assist = 3;  // minimum
        level = 0.0f;
    } else if ((b & 0x02) != 0) {
        assist = 2;  // medium
        level = 2.0f;
    } else {
        assist = 1;  // maximum
        level = 1.0f;
    }
    settings_set_steering_assist(0, assist);
    rx_put_proprietary(LIVE_ASSIST_LEVEL_ALT, 0, level);
    // n2k_cmd_assist_level_alt sends its command to this address.
    rx_put_source(LIVE_SRC_ASSIST_ALT, 0, m->source);
    return 1;
}

int rx_pgn65287(const Mq2kMessage* m) {
    if (m->length < 3 || !rx_header_is(m, MFR_CODE_ENGINE)) return 1;
    const uint8_t* d = m->data;
    RxValues values;
    // Byte 2 holds two fields: the low five bits tell whether byte 3 carries the foot throttle,
    // the top three say which unit is speaking. 0x24 gives 4 and 1, so byte 3 is read and the
    // sender is recorded as LIVE_SRC_THROTTLE_B.
    if ((d[2] & 0x1F) == 4 && m->length == 8) put_foot_throttle(&values, d);
    switch (d[2] >> 5) {
        case 0:
            values.source(LIVE_SRC_THROTTLE_A, 0, m->source);
            break;
        case 1:
            values.source(LIVE_SRC_THROTTLE_B, 0, m->source);
            break;
        // Other senders leave both recorded addresses alone, but the message still sets the kind
        // below.
        default:
            break;
    }
    values.store();
    g_throttle_kind.store(0);
    return 1;
}

int rx_pgn65288(const Mq2kMessage* m) {
    if (m->length < 3 || !rx_header_is(m, MFR_CODE_ENGINE)) return 1;
    const uint8_t* d = m->data;
    RxValues values;
    if (m->length == 8) put_foot_throttle(&values, d);
    // Here a single bit names the unit, unlike the three bits of 65287.
    values.source((d[2] & 0x01) == 0 ? LIVE_SRC_THROTTLE_A : LIVE_SRC_THROTTLE_B, 0, m->source);
    values.store();
    g_throttle_kind.store(1);
    return 1;
}

int rx_backlight(const Mq2kMessage* m) {
    // The whole header must match, reserved bits included, which is stricter than rx_header_is. An
    // answer from n2k_answer_request carries HDR_OWN and is passed over.
    if (m->length != 8 || rx_u16(m->data, 0) != HDR_PEER) return 1;
    // The brightness is a signed byte (a percentage; below 0 and above 100 are the extremes).
    const int level = m->data[2] < 0x80 ? m->data[2] : m->data[2] - 0x100;
    int lcd;
    int keys;
    if (level < 0) {
        lcd = -1;
        keys = 9;
    } else if (level <= 100) {
        // The key scale runs against the screen scale: 45 gives 3 for the screen and 5 for the
        // keys, and 100 gives 9 and -1.
        lcd = level / 10 - 1;
        keys = 9 - level / 10;
    } else {
        lcd = 9;
        keys = -1;
    }
    // The setters take -1 as a large unsigned step and store it as 9.
    settings_set_backlight_level(static_cast<uint32_t>(lcd));
    settings_set_key_backlight_level(static_cast<uint32_t>(keys));
    return 1;
}

int rx_pgn65310(const Mq2kMessage* m) {
    if (m->length != 8 || rx_u16(m->data, 0) != HDR_ENGINE) return 1;
    const uint8_t* d = m->data;
    const int p = position();
    // The code is the top two bits of byte 5: 0x80 gives 2. Codes 0 and 3, and messages for
    // another engine position, leave the stored value as it was.
    const uint8_t code = d[5] >> 6;
    if (d[3] == 1 && d[4] == p && (code == 1 || code == 2))
        rx_put_proprietary(LIVE_PGN65310_CODE, p, static_cast<float>(code));
    return 1;
}

int rx_steering_status(const Mq2kMessage* m) {
    if (m->length < 3 || !rx_header_is(m, MFR_CODE_ENGINE)) return 1;
    const uint8_t* d = m->data;
    const uint8_t s = d[2];
    // A message too short for the status still names the steering unit's address.
    if (s < 2 && m->length >= 6) {
        const uint8_t status = d[4];
        rx_put_proprietary(LIVE_STEERING_PRESENT, s, 0.0f);
        rx_put_proprietary(LIVE_TRIM_ASSIST_OFF, s, bit(status, 0));
        // Bit 4 of the status outranks bit 6, and both outrank the level in byte 5. With bit 4 the
        // assist setting keeps its value; with bit 6 it becomes 0.
        if ((status & 0x10) != 0) {
            rx_put_proprietary(LIVE_STEERING_FLAG_A, s, 1.0f);
            rx_put_proprietary(LIVE_STEERING_FLAG_B, s, 1.0f);
            rx_put_proprietary(LIVE_ASSIST_LEVEL, s, 1.0f);
        } else {
            rx_put_proprietary(LIVE_STEERING_FLAG_A, s, 0.0f);
            if ((status & 0x40) != 0) {
                rx_put_proprietary(LIVE_STEERING_FLAG_B, s, 1.0f);
                rx_put_proprietary(LIVE_ASSIST_LEVEL, s, 1.0f);
                settings_set_steering_assist(s, 0);
            } else {
                rx_put_proprietary(LIVE_STEERING_FLAG_B, s, 0.0f);
                uint8_t assist;
                float level;
                // Bit 0 means maximum here but minimum in 65285, so the two decoders cannot be
                // shared: 0x01 and 0x03 are maximum, 0x02 medium, 0x00 minimum.
                if ((d[5] & 0x01) != 0) {
                    assist = 1;  // maximum
                    level = 1.0f;
                } else if ((d[5] & 0x02) == 0) {
                    assist = 3;  // minimum
                    level = 0.0f;
                } else {
                    assist = 2;  // medium
                    level = 2.0f;
                }
                settings_set_steering_assist(s, assist);
                rx_put_proprietary(LIVE_ASSIST_LEVEL, s, level);
            }
        }
    }
    // command_steering takes its targets from these records, instances 0 and 1.
    rx_put_source(LIVE_SRC_STEERING, s, m->source);
    return 1;
}

int rx_fault_bits(const Mq2kMessage* m) {
    if (m->length < 3 || !rx_header_is(m, MFR_CODE_ENGINE)) return 1;
    const uint8_t* d = m->data;
    // Byte 2 carries the group in its top five bits and the unit in its low two: 0x89 is group 17,
    // unit 1.
    const uint32_t group = d[2] >> 3;
    const int unit = d[2] & 0x03;
    const int p = position();
    // These three groups are reported for one engine, so the display at that position takes them.
    // The others are left to the display at position 0, so that displays at other positions do not
    // report them as well.
    const bool per_engine = group == 0 || group == 17 || group == 19;
    const bool taken = per_engine ? unit == p : p == 0;
    // Loaded once, so that the null test and the call see the same sink even if it is replaced
    // meanwhile. The sink gets the bytes after byte 2, which may be none.
    const N2kFaultSink sink = g_fault_sink.load();
    if (taken && sink != nullptr) sink(group, m->source, d + 3, m->length - 3u);
    const int32_t source = m->source;
    // The three addresses as one consistent reading.
    live_lock();
    const bool known = source == recorded_address(LIVE_SRC_THROTTLE_A) ||
                       source == recorded_address(LIVE_SRC_THROTTLE_B) ||
                       source == recorded_address(LIVE_SRC_STEERING);
    live_unlock();
    if (!known) rx_put_source(LIVE_SRC_OTHER, 0, m->source);
    return 1;
}

int rx_pgn130838(const Mq2kMessage* m) {
    // Bytes 8 and 9 are read below, hence at least 10 bytes; bytes 2 and 3 must be F5 06.
    if (m->length < 10 || !rx_header_is(m, MFR_CODE_PEER) || rx_u16(m->data, 2) != 0x06F5) return 1;
    const uint8_t* d = m->data;
    int32_t base;
    switch (d[4] & 0x0F) {
        case 4:
            base = LIVE_UNIT4_FIELD_1;
            break;
        case 5:
            base = LIVE_UNIT5_FIELD_1;
            break;
        case 6:
            base = LIVE_UNIT6_FIELD_1;
            break;
        default:
            return 1;
    }
    RxValues values;
    // The five fields are stored at base to base + 4, so each unit's five ids must stay
    // consecutive.
    values.put(base, 0, d[5] & 0x0Fu, LIVE_TYPE_UNSIGNED, LIVE_STATUS_PROPRIETARY);
    values.put(base + 1, 0, d[5] >> 4u, LIVE_TYPE_UNSIGNED, LIVE_STATUS_PROPRIETARY);
    // A byte of 125 or more is skipped, and the value stored before remains.
    if (d[6] < 125) values.proprietary(base + 2, 0, static_cast<float>(d[6]));
    if (d[7] < 125) values.proprietary(base + 3, 0, static_cast<float>(d[7]));
    // Fixed point with eight fraction bits: 0x3280 is 50.5. The highest value stored is 0x7C00,
    // which is 124.0.
    const float fifth = static_cast<float>(rx_u16(d, 8)) / 256.0f;
    if (fifth <= 124.0f) values.proprietary(base + 4, 0, fifth);
    values.store();
    return 1;
}

int rx_command_ack(const Mq2kMessage* m) {
    // Function code 2 is the acknowledge; other group functions are refused with -1.
    if (m->length < 6 || m->data[0] != 2) return -1;
    const uint8_t* d = m->data;
    const uint32_t pgn = static_cast<uint32_t>(d[1]) | (static_cast<uint32_t>(d[2]) << 8) |
                         (static_cast<uint32_t>(d[3]) << 16);
    // The codes take four bits each, rounded up to whole bytes: three need two bytes, so the
    // message must have 8. With a count of 0, six bytes are enough and byte 4 alone decides.
    const uint32_t count = d[5];
    // The parameter codes must all lie inside the message.
    if (6u + (count + 1) / 2 > m->length) return -1;
    bool ok = d[4] == 0;
    for (uint32_t i = 0; i < count && ok; ++i) {
        // The low half of each byte comes first: code 3 is the high half of byte 7. One code other
        // than 0 makes the whole command count as refused.
        const uint8_t code = (d[6 + i / 2] >> (4 * (i % 2))) & 0x0F;
        if (code != 0) ok = false;
    }
    // Acknowledgements about other PGNs change no state here and only ask for the redraw.
    if (pgn == 65311) {
        g_steering_ok.store(ok ? 1 : 0);
        g_steering_acks.fetch_add(1);
        SourceAnswer& from = g_answers_from[m->source];
        from.ok.store(ok ? 1 : 0);
        from.acknowledgements.fetch_add(1);
    }
    page_request_redraw();
    return 1;
}

// Declared here because n2k_rx.h offers only n2k_rx_reset, which calls it last.
void n2k_rx_reset_standard();

void n2k_rx_reset() {
    g_throttle_kind.store(0);
    g_steering_ok.store(1);
    for (SourceAnswer& a : g_answers_from) {
        a.ok.store(1);
        a.acknowledgements.store(0);
    }
    n2k_rx_reset_standard();
}
