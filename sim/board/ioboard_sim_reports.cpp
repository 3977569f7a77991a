// The reports of the simulated board's application: the inverse of the display's conversions,
// so that the display shows the scenario's values.
#include <cmath>
#include <cstdio>

#include "io/calib.h"
#include "sim/board/ioboard_sim_board.h"

namespace {

// A change to a reference below must reach both the report that sends it and the readings computed
// from it.
constexpr float kDivider = 4.096f * 11.0f;
constexpr uint16_t kSupplyRef = 3000;                        // S field 6
constexpr uint16_t kRefs[5] = {400, 2000, 800, 3000, 4000};  // k and n
constexpr uint16_t kBankRef = 4000;                          // I and J field 0
constexpr uint16_t kInputSupply = 0x0800;                    // s fields, hardware 1
constexpr uint16_t kExtra = 0x0123;

// A kind is also its index into next_due, which has 16 slots for these 14 kinds.
enum Kind { I, J, K, N, S, R, L, O, E, D, G, H, P, SUPPLY, KINDS };

struct Schedule {
    Kind kind;
    uint32_t period_ms;
    bool bank_b;
};

// References first, so that the inputs of a burst are converted against them.
constexpr Schedule kSchedule[] = {
    {K, 250, false}, {N, 250, true},  {SUPPLY, 500, false}, {S, 250, false}, {R, 250, true},
    {I, 100, false}, {J, 100, true},  {L, 500, false},      {O, 500, true},  {E, 200, false},
    {D, 200, true},  {G, 250, false}, {H, 250, true},       {P, 250, false},
};

// Zero, negative values and NaN all give 0, which is why the test is negated; values above 65535
// stay at 65535. Others round to the nearest: 862.26 becomes 862.
uint16_t clamp16(double v) {
    if (!(v > 0)) return 0;
    return v > 65535 ? 65535 : static_cast<uint16_t>(std::lround(v));
}

// Each value takes a comma and four hex digits, so 799 becomes ,031F and the result can follow the
// report's letter directly.
std::string fields(const uint16_t* v, int n) {
    std::string out;
    char buf[8];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, ",%04X", v[i]);
        out += buf;
    }
    return out;
}

std::string bytes(const uint8_t* v, int n) {
    std::string out;
    char buf[8];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, ",%02X", v[i]);
        out += buf;
    }
    return out;
}

// What the board's resistance measurement reads for a true resistance: the factory tables
// describe exactly that error.
float measured_ohms(float battery, float ohms) {
    // One table per quarter volt from 10 V up: 13.8 V gives 15.2, rounded to 15, then held within
    // the tables there are.
    int k = static_cast<int>(std::lround((battery - 10.0f) * 4.0f));
    k = k < 0 ? 0 : (k > CALIB_TABLES - 1 ? CALIB_TABLES - 1 : k);
    const CalibRow* t = calib_table(k);
    // Finds the first row whose real value reaches ohms. Starting at 1 and stopping at the last
    // row keeps u - 1 and u valid, so a resistance outside the table is extrapolated from the
    // nearest two rows.
    int u = 1;
    while (u < CALIB_ROWS - 1 && t[u].real < ohms)
        ++u;
    const float f = (ohms - t[u - 1].real) / (t[u].real - t[u - 1].real);
    return t[u - 1].raw + f * (t[u].raw - t[u - 1].raw);
}

// Here n runs from 0 to 13 across both banks: input 9 is bit 2 of bank 1. The resistive and range
// bits pick the formula.
uint16_t input_reading(const SimBoard* b, int n) {
    const int bank = n / 7;
    const int bit = 1 << (n % 7);
    const bool resistive = (b->resistive[bank] & bit) != 0;
    const bool range = (b->range[bank] & bit) != 0;
    const SimBoardScenario& s = b->scenario;
    if (b->config.hardware == 1) {
        if (resistive) {
            const double ohms = s.senders[n];
            // Uses the same supply value that the s report sends. 120 ohms gives 4096 * 120 / 1120
            // = 438.9, sent as 188, or as 758 with the range bit set.
            const double w = 2.0 * kInputSupply * ohms / (1000.0 + ohms);
            return clamp16(w / 2.3333333 * (range ? 4.03 : 1.0));
        }
        return clamp16(s.inputs[n] * kBankRef / ((range ? 0.4962779 : 2.0) * 4.095));
    }
    if (resistive) {
        const double raw = measured_ohms(s.battery, s.senders[n]);
        // The references are those sent in k and n. A raw value of 100 gives (4000 + 400) / 4 =
        // 1100.
        return clamp16((raw * kRefs[4] / 100.0 + (kRefs[2] - kRefs[0])) / 4.0);
    }
    // 5 V gives 1206, or 4883 with the range bit set.
    return clamp16(s.inputs[n] * kRefs[1] / (2.048 * (range ? 1.0 : 4.05)));
}

std::string inputs(const SimBoard* b, int bank) {
    uint16_t v[9];
    v[0] = kBankRef;
    for (int i = 0; i < 7; ++i)
        v[1 + i] = input_reading(b, bank * 7 + i);
    v[8] = kExtra;
    return fields(v, 9);
}

// 12 V gives 12 / 45.056 * 3000, sent as 799.
uint16_t volts_field(float volts) {
    return clamp16(volts / kDivider * kSupplyRef);
}

std::string report(const SimBoard* b, Kind kind) {
    const SimBoardScenario& s = b->scenario;
    char buf[64];
    switch (kind) {
        case I:
            return "$I" + inputs(b, 0);
        case J:
            return "$J" + inputs(b, 1);
        case K:
            return "$k" + fields(kRefs, 5);
        case N:
            return "$n" + fields(kRefs, 5);
        // The battery is sent as seen behind the input drop: 13.8 V less 0.85 V is 12.95 V, sent
        // as 862.
        case S: {
            const uint16_t v[6] = {volts_field(s.voltages[0]),
                                   volts_field(s.voltages[1]),
                                   volts_field(s.voltages[2]),
                                   volts_field(s.voltages[3]),
                                   volts_field(s.battery - b->config.input_drop),
                                   kSupplyRef};
            return "$S" + fields(v, 6);
        }
        case R: {
            const uint16_t v[4] = {volts_field(s.voltages[4]), volts_field(s.voltages[5]),
                                   volts_field(s.voltages[6]), volts_field(s.voltages[7])};
            return "$R" + fields(v, 4);
        }
        case L:
        case O: {
            const int bank = kind == L ? 0 : 1;
            std::snprintf(buf, sizeof buf, "$%c,%02X,%02X", kind == L ? 'L' : 'O',
                          b->resistive[bank], b->range[bank]);
            return buf;
        }
        // Output levels 0 to 3 go here with the setting, levels 4 to 7 in the d report.
        case E: {
            const uint8_t v[5] = {b->levels[0], b->levels[1], b->levels[2], b->levels[3],
                                  b->setting};
            return "$e" + bytes(v, 5);
        }
        case D:
            return "$d" + bytes(b->levels.data() + 4, 4);
        case G:
            // Switch 2 is left out here because it goes in the H report, which needs the second
            // bank.
            std::snprintf(buf, sizeof buf, "$G,%04X,%c,%04X,%c,%04X,%c", b->switch_counts[0],
                          s.switches[0] ? 'C' : 'O', b->switch_counts[1], s.switches[1] ? 'C' : 'O',
                          b->switch_counts[3], s.switches[3] ? 'C' : 'O');
            return buf;
        case H:
            std::snprintf(buf, sizeof buf, "$H,%04X,%c", b->switch_counts[2],
                          s.switches[2] ? 'C' : 'O');
            return buf;
        case P: {
            // The field is a period, so it shrinks as the frequency rises: 100 Hz gives 3125, sent
            // as 0C35. No frequency, or one above 312500 Hz, gives 0; below about 4.8 Hz it stays
            // at 65534.
            const double period = s.frequency > 0 ? 312500.0 / s.frequency : 0.0;
            std::snprintf(buf, sizeof buf, "$P,%04X",
                          period < 1 ? 0 : (period > 65534 ? 65534 : clamp16(period)));
            return buf;
        }
        case SUPPLY: {
            // Fields 0 and 8 stay zero; the seven between them belong to the inputs.
            uint16_t v[9] = {};
            for (int i = 1; i <= 7; ++i)
                v[i] = kInputSupply;
            return "$s" + fields(v, 9);
        }
        default:
            return "";
    }
}

}  // namespace

// Walks the table in order and emits each report that is due, so the table's order is the order
// within a burst.
void ioboard_sim_board_reports(SimBoard* b, uint32_t now_ms) {
    for (const Schedule& row : kSchedule) {
        if (row.bank_b && b->banks < 2) continue;
        // A hardware-1 board reports its inputs' supplies in place of the reference readings.
        if (row.kind == K && b->config.hardware == 1) continue;
        if (row.kind == SUPPLY && b->config.hardware != 1) continue;
        uint32_t& due = b->next_due[row.kind];
        // The signed difference keeps working when the clock wraps: due at FFFFFFF0 and now at
        // 00000010 gives 32, so the report goes out.
        if (static_cast<int32_t>(now_ms - due) < 0) continue;
        // Counted from now rather than from the old due time, so after a long gap a report goes
        // out once, not once for every period missed.
        due = now_ms + row.period_ms;
        ioboard_sim_board_emit(b, report(b, row.kind));
        ++b->stats.reports;
    }
}
