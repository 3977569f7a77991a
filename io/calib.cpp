/*
 * Turns an input reading into a resistance, optionally corrected for the battery voltage. The
 * reading is first measured against its bank's references; modes 2 and 3 then multiply it by a
 * factor interpolated in the table nearest the corrected battery voltage. The shared state g holds
 * these tables and the bespoke points, measured at four voltages. Loading the bespoke data
 * rewrites the adjusted columns of the tables, from which mode 3 takes its factors, while the
 * point and voltage setters change the bespoke points alone and leave the tables as they are.
 */
#include "io/calib.h"

#include <cmath>
#include <cstdio>

#include "io/calib_state.h"
#include "io/ioboard_state.h"

namespace {

// The inner values reappear as segment limits in apply_bespoke, so both must change together.
constexpr uint16_t kPointReal[CALIB_POINT_ROWS] = {0, 20, 40, 500, 1000, 1500, 2000};
constexpr uint16_t kDefaultVolts[CALIB_POINTS] = {11, 13, 23, 25};

CalibState make_state() {
    CalibState s{CALIB_FACTORY, calib_default_bespoke()};
    return s;
}

CalibState g = make_state();

// Factor that takes raw to real: raw 50 and real 40 give 0.8. A raw of 0 gets the neutral factor
// instead of a division by zero.
float scale_of(float raw, uint16_t real) {
    return raw == 0.0f ? 1.0f : real / raw;
}

// Mode-1 value: the reading against the bank's references.
float base_value(int mode, float y, const float refs[5]) {
    const float k1 = refs[0], k3 = refs[2], k5 = refs[4];
    if (k5 == 0.0f) return 0.0f;  // no reference yet: nothing to measure against
    const float span = 4.0f * y - (k3 - k1);
    if (mode != 0) return span * 100.0f / k5;
    // Below 20 the line is steeper: 14 becomes 12, while 20 maps to 20, so the two parts meet.
    // Values under 5 turn negative, and calib_resistance makes them 0.
    float r = span * 105.0f / k5 - 0.5f;
    if (r < 20.0f) r = (r - 5.0f) * 1.3333334f;
    return r;
}

// Tables are 0.25 V apart from 10 V: 12.3 V gives lround(49.2) - 40 = 9, the table for 12.25 V.
// Voltages outside the range take the first or last table.
int table_for(float b) {
    if (b < 10.0f) return 0;
    if (b > 32.0f) return CALIB_TABLES - 1;
    const int k = static_cast<int>(std::lround(b * 100.0f / 25.0f)) - 40;
    return k > CALIB_TABLES - 1 ? CALIB_TABLES - 1 : (k < 0 ? 0 : k);
}

// Mode 2 interpolates the factory scale over the factory readings, mode 3 the adjusted scale
// over the adjusted readings. Both take their pair of rows from the factory readings: the
// first row whose Raw exceeds the reading, the last pair when none does.
float corrected(int mode, float r0, const CalibTable& t) {
    const bool adjusted = mode == 3;
    auto x = [&](int row) { return adjusted ? t[row].adj_raw : t[row].raw; };
    auto s = [&](int row) { return adjusted ? t[row].adj_scale : t[row].scale; };
    // With factory readings 20 and 40 around r0 = 30, u ends on the row of 40. Starting at 1 and
    // stopping at the last row keeps u - 1 and u valid; a reading beyond the last row extends the
    // last pair's line.
    int u = 1;
    while (u < CALIB_ROWS - 1 && !(t[u].raw > r0))
        ++u;
    const float x0 = x(u - 1), x1 = x(u);
    const float s0 = s(u - 1), s1 = s(u);
    // Rows that coincide give no slope: the lower row's factor stands alone. A slope of 1
    // would add the distance in ohms to a dimensionless factor.
    const float slope = x0 != x1 ? (s0 - s1) / (x0 - x1) : 0.0f;
    return r0 * (s0 + slope * (r0 - x0));
}

// Interpolation of b over a between two rows, flat where the rows coincide.
float lerp(float a0, float a1, float b0, float b1, float a) {
    // An a outside a0..a1 is extrapolated, which apply_bespoke relies on for voltages beyond the
    // outer points.
    return a0 != a1 ? b0 + (b1 - b0) / (a1 - a0) * (a - a0) : b0;
}

bool point_ok(int table, int row) {
    if (table >= 0 && table < CALIB_POINTS && row >= 0 && row < CALIB_POINT_ROWS) return true;
    std::printf("IO Calib: Bad table index for resistance data or voltage data!\n");
    return false;
}

bool voltage_ok(int point) {
    if (point >= 0 && point < CALIB_POINTS) return true;
    std::printf("IO Calib: Bad table index for voltage data!\n");
    return false;
}

// For each table, estimates what the bespoke points would read at its voltage, takes the ratio to
// the factory reading at each point's resistance, and spreads those ratios over the rows. Raw and
// scale are not changed, so a repeated run starts from the same values and does not compound.
void apply_bespoke() {
    CalibBespoke& b = g.bespoke;
    for (int k = 0; k < CALIB_TABLES; ++k) {
        CalibTable& t = g.tables[k];
        const float v = 1000.0f + 25.0f * k;
        // Picks the pair of points around v, which must be in ascending order. With the defaults,
        // 1500 falls between 1300 and 2300 and gives lo = 1; 1000 lies below all points and
        // extends the first pair.
        int lo = 2;
        if (v < b.point[0].hundredths || v < b.point[1].hundredths) {
            lo = 0;
        } else if (v < b.point[2].hundredths) {
            lo = 1;
        }
        const int hi = lo + 1;
        const float v_lo = b.point[lo].hundredths;
        const float v_hi = b.point[hi].hundredths;

        float ratio[CALIB_POINT_ROWS];
        for (int i = 0; i < CALIB_POINT_ROWS; ++i) {
            const float raw_lo = b.row[lo][i].raw;
            const float raw_hi = b.row[hi][i].raw;
            // Two points at one voltage give no slope; the lower point's reading is kept.
            if (v_hi == v_lo) {
                std::printf("Problem with bespoke tables, they have the same voltage\n");
            }
            const float raw = lerp(v_lo, v_hi, raw_lo, raw_hi, v);
            const uint16_t real = b.row[lo][i].real;
            float factory = 0.0f;
            // The match must be exact. A point whose resistance has no row in the table keeps
            // factory at 0 and so gets the neutral ratio 1.
            for (const CalibRow& row : t) {
                if (row.real == real) factory = row.raw;
            }
            ratio[i] = raw == 0.0f || factory == 0.0f ? 1.0f : raw / factory;
        }

        for (CalibRow& row : t) {
            const uint16_t r = row.real;
            // Segment j runs from point j to j + 1: 300 falls in segment 2, from 40 to 500. The
            // last is 5, so j + 1 stays within the seven points, and rows above 2000 extend that
            // segment.
            const int j = r < 20 ? 0 : r < 40 ? 1 : r < 500 ? 2 : r < 1000 ? 3 : r < 1500 ? 4 : 5;
            const float f = lerp(b.row[lo][j].real, b.row[lo][j + 1].real, ratio[j], ratio[j + 1],
                                 static_cast<float>(r));
            row.adj_raw = f * row.raw;
            // The 0 ohm row gets factor 1, since 0 / adj_raw would be 0 or undefined.
            row.adj_scale = r == 0 ? 1.0f : r / row.adj_raw;
        }
    }
}

}  // namespace

// Hands out the live state, so a change through the reference affects the next conversion.
CalibState& calib_state() {
    return g;
}

// Raw equals real at each point, so all the scales are 1.
CalibBespoke calib_default_bespoke() {
    CalibBespoke b{};
    for (int p = 0; p < CALIB_POINTS; ++p) {
        b.point[p] = {kDefaultVolts[p], kDefaultVolts[p] * 100.0f};
        for (int i = 0; i < CALIB_POINT_ROWS; ++i) {
            const float raw = kPointReal[i];
            b.row[p][i] = CalibRow{raw, kPointReal[i], 0, 1.0f, raw, 1.0f};
        }
    }
    return b;
}

// Drops the bespoke points and the adjusted columns together.
void calib_reset() {
    g = make_state();
}

const CalibRow* calib_table(int k) {
    return k >= 0 && k < CALIB_TABLES ? g.tables[k].data() : nullptr;
}

float calib_resistance(int mode, float reading, const float refs[5], float battery) {
    // A negative base is no resistance in any mode; corrected, it could turn positive.
    float r0 = base_value(mode, reading, refs);
    // Written as a negation so that NaN, which fails every comparison, also becomes 0.
    if (!(r0 >= 0.0f)) r0 = 0.0f;
    float r = r0;
    if (mode == 2 || mode == 3) {
        r = corrected(mode, r0, g.tables[table_for(ioboard_correct_battery(battery))]);
    }
    // A negative or undefined result is no resistance at all.
    return r >= 0.0f ? r : 0.0f;
}

float calib_convert_resistance(int bank, float reading) {
    const IoboardValues& v = ioboard_state().v;
    // Must precede the use of bank as an index into the references.
    if (bank < 0 || bank > 1) return 0.0f;
    return calib_resistance(v.mode, reading, v.raw.ref_smoothed[bank], v.battery);
}

// Returns 1 when the bespoke data was applied. When the read fails it returns 0 without running
// apply_bespoke; the state is printed before and after in either case.
int calib_load_bespoke() {
    std::printf("\n\n --- Data State Before applying Bespoke Readings. ---\n\n\n");
    calib_dump();
    std::printf("IO Calib: Reading Data from Serial EEPROM\n");
    int result = 0;
    if (!calib_read_eeprom()) {
        std::printf("IO Calib: Data Invalid!\n");
    } else {
        std::printf("IO Calib: Data Valid\n");
        apply_bespoke();
        result = 1;
    }
    std::printf("\n\n --- Data State After applying Bespoke Readings. ---\n\n\n");
    calib_dump();
    return result;
}

void calib_set_point(int table, int row, float raw, uint16_t real) {
    if (!point_ok(table, row)) return;
    CalibRow& r = g.bespoke.row[table][row];
    r.raw = raw;
    r.real = real;
    r.scale = scale_of(raw, real);
}

// A bad index yields 9999, 9999 and 1. The factor is computed from raw and real, not taken from
// the stored field, and null outputs are skipped.
void calib_get_point(int table, int row, float* raw, uint16_t* real, float* scale) {
    float a = 9999.0f, c = 1.0f;
    uint16_t b = 9999;
    if (point_ok(table, row)) {
        const CalibRow& r = g.bespoke.row[table][row];
        a = r.raw;
        b = r.real;
        c = scale_of(r.raw, r.real);
    }
    if (raw != nullptr) *raw = a;
    if (real != nullptr) *real = b;
    if (scale != nullptr) *scale = c;
}

// The two units are stored as given, without a check that they agree; apply_bespoke uses only the
// hundredths.
void calib_set_voltage(int point, float hundredths, uint16_t volts) {
    if (!voltage_ok(point)) return;
    g.bespoke.point[point] = {volts, hundredths};
}

void calib_get_voltage(int point, float* hundredths, uint16_t* volts, float* scale) {
    float a = 9999.0f;
    uint16_t b = 9999;
    if (voltage_ok(point)) {
        a = g.bespoke.point[point].hundredths;
        b = g.bespoke.point[point].volts;
    }
    if (hundredths != nullptr) *hundredths = a;
    if (volts != nullptr) *volts = b;
    if (scale != nullptr) *scale = 1.0f;
}

// Prints only the first four tables, 10.00 to 10.75 V.
void calib_dump() {
    for (int i = 0; i < 4; ++i) {
        std::printf("Current Table - %0.2f v\n\n", 10.0 + 0.25 * i);
        std::printf("Raw, Real, Scale, AdjRaw, AdjScale\n");
        for (const CalibRow& r : g.tables[i]) {
            std::printf("%0.2f, %u, %0.4f, %0.2f, %0.4f\n", static_cast<double>(r.raw),
                        static_cast<unsigned>(r.real), static_cast<double>(r.scale),
                        static_cast<double>(r.adj_raw), static_cast<double>(r.adj_scale));
        }
    }
}
