// Reply handling: each report of the streaming board parsed into the state block, converted,
// and answered with a corrective command when the board's configuration is not the wanted one.
#include <cstdio>
#include <cstring>

#include "io/calib.h"
#include "io/ioboard_state.h"

namespace {

// The product is 45.056, so an input reading half the reference comes out as 22.528.
constexpr float kDivider = 4.096f * 11.0f;  // supply inputs: reference volts times divider
constexpr float kBatteryDrop = 0.85f;       // the keypad board's supply diode
constexpr float kPeriodScale = 3.1847f;
constexpr float kPeriodClock = 312500.0f;

// Cursor over one sentence's hexadecimal fields: the first bad digit ends the report.
struct Fields {
    const char* text;
    bool ok = true;
    // Positions count from the "$" at 0, so the first field starts at 3, after the letter and one
    // separator. Once a field has failed, later calls parse nothing and return 0, so a caller may
    // read several fields and test ok once, before storing them.
    uint32_t at(int position, int digits) {
        uint32_t v = 0;
        if (ok) ok = ioboard_parse_hex(text + position, digits, &v);
        return ok ? v : 0;
    }
};

// Quotients whose divisor is a reading that is still 0 (nothing smoothed yet, a dead
// reference) have no value; 0 says so instead of an infinity.
float ratio(float numerator, float divisor) {
    return divisor != 0.0f ? numerator / divisor : 0.0f;
}

// Moves y the given share of the way to x: from 0 with factor 0.5, two readings of 100 give 50,
// then 75. A smaller factor follows more slowly.
void smooth(float* y, float x, float factor) {
    *y = *y + (x - *y) * factor;
}

// Bank 0 takes bits 0 to 6 and bank 1 bits 7 to 13: mask 0x0381 gives 0x01 for bank 0 and 0x07 for
// bank 1.
uint8_t bank_bits(uint16_t mask, int bank) {
    return static_cast<uint8_t>((mask >> (bank * IOBOARD_INPUTS_PER_BANK)) & 0x7F);
}

bool on_config(IoboardState& s, const char* r, int bank) {
    Fields f{r};
    const uint8_t resistive = static_cast<uint8_t>(f.at(3, 2));
    const uint8_t range = static_cast<uint8_t>(f.at(6, 2));
    if (!f.ok) return false;
    IoboardValues& v = s.v;
    v.raw.resistive_mask[bank] = resistive;
    v.raw.range_mask[bank] = range;
    const uint8_t want_resistive = bank_bits(v.resistive_mask, bank);
    const uint8_t want_range = bank_bits(v.range_mask, bank);
    if (resistive != want_resistive || range != want_range) {
        // Both masks go out together even if one differs. The command is only deferred because the
        // caller holds the mutex; a later report that still differs defers it again.
        ioboard_defer_command(s, bank == 0 ? "$M,%02X,%02X" : "$Q,%02X,%02X", want_resistive,
                              want_range);
    }
    // The bit means the report arrived, not that its settings matched.
    v.replies |= bank == 0 ? IOBOARD_GOT_L : IOBOARD_GOT_O;
    return true;
}

// e (outputs 1..4 and the setting byte) and d (outputs 5..8).
bool on_levels(IoboardState& s, const char* r, bool high_bank) {
    IoboardValues& v = s.v;
    const int first = high_bank ? 4 : 0;
    const int count = high_bank ? 4 : 5;
    // Fields are collected here first, so a bad digit leaves the stored levels and setting
    // untouched.
    uint8_t got[5] = {};
    Fields f{r};
    for (int i = 0; i < count; ++i)
        got[i] = static_cast<uint8_t>(f.at(3 + 3 * i, 2));
    if (!f.ok) return false;
    bool differs = false;
    for (int i = 0; i < 4; ++i) {
        v.raw.levels[first + i] = got[i];
        differs = differs || got[i] != v.levels[first + i];
    }
    if (high_bank) {
        if (differs) {
            ioboard_defer_command(s, "$D,%02X,%02X,%02X,%02X", v.levels[4], v.levels[5],
                                  v.levels[6], v.levels[7]);
        }
        v.replies |= IOBOARD_GOT_D;
        return true;
    }
    v.raw.setting = got[4];
    // One differing value resends all five, since the command carries the whole group.
    if (differs || got[4] != v.setting) {
        ioboard_defer_command(s, "$E,%02X,%02X,%02X,%02X,%02X", v.levels[0], v.levels[1],
                              v.levels[2], v.levels[3], v.setting);
    }
    v.replies |= IOBOARD_GOT_E;
    return true;
}

bool on_refs(IoboardState& s, const char* r, int bank) {
    IoboardValues& v = s.v;
    Fields f{r};
    for (int j = 0; j < IOBOARD_REFS; ++j) {
        const uint16_t x = static_cast<uint16_t>(f.at(3 + 5 * j, 4));
        // References are stored as they are parsed: a bad fourth field leaves the first three
        // updated, but the reply bit stays unset.
        if (!f.ok) return false;
        v.raw.ref[bank][j] = x;
        smooth(&v.raw.ref_smoothed[bank][j], x, v.ref_filter[j]);
    }
    v.replies |= bank == 0 ? IOBOARD_GOT_K : IOBOARD_GOT_N;
    return true;
}

bool on_supply_voltages(IoboardState& s, const char* r) {
    IoboardValues& v = s.v;
    Fields f{r};
    for (int i = 0; i < 6; ++i) {
        v.raw.s_fields[i] = static_cast<uint16_t>(f.at(3 + 5 * i, 4));
        if (!f.ok) return false;
    }
    // Field 5 is the reference for the other five. It stays in s_fields because the R report
    // carries none and is scaled with it too.
    const float ref = v.raw.s_fields[5];
    v.battery = ratio(v.raw.s_fields[4], ref) * kDivider;
    for (int i = 0; i < 4; ++i)
        v.voltage[i] = ratio(v.raw.s_fields[i], ref) * kDivider;
    if (v.product_id == 0) v.battery += kBatteryDrop;
    v.replies |= IOBOARD_GOT_S;
    return true;
}

bool on_high_voltages(IoboardState& s, const char* r) {
    IoboardValues& v = s.v;
    Fields f{r};
    for (int i = 0; i < 4; ++i) {
        v.raw.r_fields[i] = static_cast<uint16_t>(f.at(3 + 5 * i, 4));
        if (!f.ok) return false;
    }
    // Taken from the latest S report. Until one has arrived it is 0, and ratio() then yields 0 for
    // these voltages.
    const float ref = v.raw.s_fields[5];
    for (int i = 0; i < 4; ++i)
        v.voltage[4 + i] = ratio(v.raw.r_fields[i], ref) * kDivider;
    v.replies |= IOBOARD_GOT_R;
    return true;
}

void on_switch(IoboardValues& v, Fields& f, int index, int position) {
    const uint16_t count = static_cast<uint16_t>(f.at(position, 4));
    if (!f.ok) return;
    v.switch_count[index] = count;
    // The state letter follows the four count digits and a separator. Anything but "C" counts as
    // 0.
    v.switch_state[index] = f.text[position + 5] == 'C' ? 1 : 0;
}

bool on_switches(IoboardState& s, const char* r, bool third) {
    IoboardValues& v = s.v;
    Fields f{r};
    if (third) {
        on_switch(v, f, 2, 3);
    } else {
        on_switch(v, f, 0, 3);
        on_switch(v, f, 1, 10);
        // Each switch takes seven characters, hence positions 3, 10 and 17. The third group here
        // belongs to index 3, because index 2 comes in the separate H report.
        on_switch(v, f, 3, 17);
    }
    if (f.ok) v.replies |= third ? IOBOARD_GOT_H : IOBOARD_GOT_G;
    return f.ok;
}

bool on_period(IoboardState& s, const char* r) {
    IoboardValues& v = s.v;
    Fields f{r};
    const uint16_t period = static_cast<uint16_t>(f.at(3, 4));
    if (!f.ok) return false;
    v.raw.period = period;
    // The end values 0 and 65535 give no measurement and zero both results, which also avoids
    // dividing by 0. A period of 3125 gives a frequency of 100.
    if (period >= 1 && period <= 65534) {
        v.period_value = period * kPeriodScale;
        v.frequency = kPeriodClock / period;
    } else {
        v.period_value = 0;
        v.frequency = 0;
    }
    v.replies |= IOBOARD_GOT_P;
    return true;
}

// The per-input supply readings of hardware version 1: every field stands alone.
bool on_input_supplies(IoboardState& s, const char* r) {
    for (int i = 0; i < IOBOARD_INPUTS_PER_BANK; ++i) {
        uint32_t x = 0;
        // Readings start at 8 because the field at 3 is skipped. A bad one is stored as 0 and the
        // report still counts.
        if (!ioboard_parse_hex(r + 8 + 5 * i, 4, &x)) x = 0;
        s.v.raw.supply[i] = static_cast<uint16_t>(x);
    }
    s.v.replies |= IOBOARD_GOT_SUPPLY;
    return true;
}

// n is the input's index over both banks, 0 to 13, and y its smoothed reading. The wanted masks
// choose the formula, not the masks the board last reported.
float convert_input(const IoboardValues& v, int n, int bank, float y, float bank_ref) {
    const bool resistive = (v.resistive_mask >> n & 1) != 0;
    const bool range = (v.range_mask >> n & 1) != 0;
    if (v.hardware_version == 1 && bank == 0) {
        if (!resistive) {
            // With y 2000 and bank_ref 4095, volts is 2.0, and the result is 4.0 without the range
            // bit or about 0.993 with it.
            const float volts = ratio(y * 4.095f, bank_ref);
            return range ? 0.4962779f * volts : 2.0f * volts;
        }
        const float u = range ? static_cast<float>(static_cast<double>(y) / 4.03) : y;
        const float w = 2.3333333f * u;
        const float supply = v.raw.supply[n];
        // With y 300, no range bit and a supply reading of 700, w is 700 and the result 700000 /
        // 700 = 1000.
        return ratio(1000.0f * w, 2.0f * supply - w);
    }
    if (resistive) {
        return calib_resistance(v.mode, y, v.raw.ref_smoothed[bank], v.battery);
    }
    const float k = v.raw.ref_smoothed[bank][1];
    // A reading equal to the smoothed reference k gives 2.048 with the range bit and 2.048 * 4.05
    // = 8.2944 without it.
    return range ? y * ratio(2.048f, k) : y * 2.048f * ratio(4.05f, k);
}

bool on_inputs(IoboardState& s, const char* r, int bank) {
    IoboardValues& v = s.v;
    Fields f{r};
    const uint16_t bank_ref = static_cast<uint16_t>(f.at(3, 4));
    if (f.ok) v.raw.bank_ref[bank] = bank_ref;
    for (int i = 0; f.ok && i < IOBOARD_INPUTS_PER_BANK; ++i) {
        const int n = bank * IOBOARD_INPUTS_PER_BANK + i;
        const uint16_t x = static_cast<uint16_t>(f.at(8 + 5 * i, 4));
        if (!f.ok) break;
        v.raw.input[n] = x;
        smooth(&v.raw.input_smoothed[n], x, v.input_filter[n]);
        // Must follow the smoothing, as the conversion works on the smoothed reading, not on x.
        v.raw.input_value[n] = convert_input(v, n, bank, v.raw.input_smoothed[n], bank_ref);
    }
    const uint16_t extra = static_cast<uint16_t>(f.at(43, 4));
    if (!f.ok) {
        if (bank == 0 && v.hardware_version > 1) {
            ioboard_defer_message(s, "I/O Board: $I Message Invalid for current HW Version (%s)\n",
                                  r);
        }
        return false;
    }
    v.raw.bank_extra[bank] = extra;
    // Reached only when every field parsed, so the public values of a bank change together, from
    // one whole report. A broken report can still have altered the raw and smoothed values before
    // its bad field.
    std::memcpy(v.input_public + bank * IOBOARD_INPUTS_PER_BANK,
                v.raw.input_value + bank * IOBOARD_INPUTS_PER_BANK,
                IOBOARD_INPUTS_PER_BANK * sizeof(float));
    v.replies |= bank == 0 ? IOBOARD_GOT_I : IOBOARD_GOT_J;
    return true;
}

}  // namespace

bool ioboard_handle_reply(IoboardState& s, const char* r) {
    const size_t length = std::strlen(r);
    const uint8_t letter = length > 1 ? static_cast<uint8_t>(r[1]) : 0;
    // Length and letter form one key, 10 << 8 | 'P' for example, so a known letter with the wrong
    // length lands in default. The exact length also keeps the handlers' fixed positions inside
    // the sentence. Case matters: "S" and "s" are different reports.
    switch (length << 8 | letter) {
        case 7 << 8 | 'T':
            // The acknowledgement sets no reply bit, but returning true renews the caller's
            // last_report_ms.
            return true;
        case 10 << 8 | 'P':
            return on_period(s, r);
        case 11 << 8 | 'L':
            return on_config(s, r, 0);
        case 11 << 8 | 'O':
            return on_config(s, r, 1);
        case 12 << 8 | 'H':
            return on_switches(s, r, true);
        case 17 << 8 | 'd':
            return on_levels(s, r, true);
        case 20 << 8 | 'e':
            return on_levels(s, r, false);
        case 25 << 8 | 'R':
            return on_high_voltages(s, r);
        case 26 << 8 | 'G':
            return on_switches(s, r, false);
        case 30 << 8 | 'k':
            return on_refs(s, r, 0);
        case 30 << 8 | 'n':
            return on_refs(s, r, 1);
        case 35 << 8 | 'S':
            return on_supply_voltages(s, r);
        case 50 << 8 | 'I':
            return on_inputs(s, r, 0);
        case 50 << 8 | 'J':
            return on_inputs(s, r, 1);
        case 50 << 8 | 's':
            return on_input_supplies(s, r);
        default:
            ioboard_defer_message(s, "I/O Board: Unknown reply (%s)\n", r);
            return false;
    }
}

// Handlers only add reply bits, so the values stay valid until the link leaves state 1. With one
// bank, 0x7B is incomplete; adding 0x04 or 0x80 completes one of the two accepted sets.
bool ioboard_valid_locked(const IoboardValues& v) {
    if (v.link_state != 1) return false;
    const uint32_t got = v.replies;
    if (v.banks_sent == 1) {
        return (got & IOBOARD_SET_BANK_A) == IOBOARD_SET_BANK_A ||
               (got & IOBOARD_SET_BANK_A_HW1) == IOBOARD_SET_BANK_A_HW1;
    }
    return (got & IOBOARD_SET_BOTH) == IOBOARD_SET_BOTH;
}
