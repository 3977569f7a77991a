// The factory correction tables, built at compile time from the measured rows below.
//
// Each table is the sender's reading (ohms by the mode-1 formula) against the true resistance
// at one battery voltage. The measurements at 10, 21 and 32 V fix four rows of each table
// (10, 100, 1000 and 2100 ohms); between the voltages every fixed row follows the parabola
// through its three measurements, and within a table the rows between the fixed ones follow a
// monotone cubic (Fritsch-Carlson) through (0, 0) and the four fixed rows. So each table rises
// strictly, neighbouring tables differ smoothly, and the measured rows are exact, including
// their recorded scale factors.
#include "io/calib_factory.h"

namespace {

constexpr int kAnchors = 5;
constexpr double kAnchorReal[kAnchors] = {0, 10, 100, 1000, 2100};
constexpr double kMeasuredVolts[3] = {10.0, 21.0, 32.0};
constexpr int kMeasuredTable[3] = {0, 44, 88};

struct Measured {
    float raw;
    float scale;
};

// [voltage][real 10, 100, 1000, 2100]
constexpr Measured kMeasured[3][4] = {
    {{2.609f, 3.8332f}, {91.740f, 1.0900f}, {934.848f, 1.0697f}, {1609.994f, 1.3044f}},
    {{6.092f, 1.6415f}, {94.123f, 1.0624f}, {922.629f, 1.0839f}, {1601.868f, 1.3110f}},
    {{6.945f, 1.4399f}, {94.755f, 1.0553f}, {921.973f, 1.0846f}, {1602.977f, 1.3101f}},
};

constexpr uint16_t real_of_row(int row) {
    return static_cast<uint16_t>(row <= 5 ? row * 10 : (row - 5) * 100);
}

// Lagrange form: at a measured voltage the other two weights are exactly 0, so the measured
// value comes back unchanged.
constexpr double anchor_raw(int anchor, double volts) {
    if (anchor == 0) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        double w = 1.0;
        for (int j = 0; j < 3; ++j) {
            if (j != i) w *= (volts - kMeasuredVolts[j]) / (kMeasuredVolts[i] - kMeasuredVolts[j]);
        }
        sum += w * static_cast<double>(kMeasured[i][anchor - 1].raw);
    }
    return sum;
}

constexpr double abs_of(double x) {
    return x < 0 ? -x : x;
}

// Derivatives of the monotone cubic through the anchors (the shape-preserving choice of
// Fritsch and Carlson with Brodlie's weights at inner points).
constexpr void slopes(const double (&y)[kAnchors], double (&d)[kAnchors]) {
    double h[kAnchors - 1] = {};
    double delta[kAnchors - 1] = {};
    for (int k = 0; k < kAnchors - 1; ++k) {
        h[k] = kAnchorReal[k + 1] - kAnchorReal[k];
        delta[k] = (y[k + 1] - y[k]) / h[k];
    }
    for (int k = 1; k < kAnchors - 1; ++k) {
        const double w1 = 2 * h[k] + h[k - 1];
        const double w2 = h[k] + 2 * h[k - 1];
        d[k] = (w1 + w2) / (w1 / delta[k - 1] + w2 / delta[k]);
    }
    auto end = [](double h0, double h1, double d0, double d1) {
        double e = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        if (e * d0 <= 0) return 0.0;
        if (d0 * d1 <= 0 && abs_of(e) > abs_of(3 * d0)) return 3 * d0;
        return e;
    };
    d[0] = end(h[0], h[1], delta[0], delta[1]);
    d[kAnchors - 1] =
        end(h[kAnchors - 2], h[kAnchors - 3], delta[kAnchors - 2], delta[kAnchors - 3]);
}

constexpr double cubic(const double (&y)[kAnchors], const double (&d)[kAnchors], double real) {
    int k = 0;
    while (k < kAnchors - 2 && real > kAnchorReal[k + 1])
        ++k;
    if (real == kAnchorReal[k]) return y[k];
    if (real == kAnchorReal[k + 1]) return y[k + 1];
    const double h = kAnchorReal[k + 1] - kAnchorReal[k];
    const double t = (real - kAnchorReal[k]) / h;
    const double t2 = t * t;
    const double t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * y[k] + (t3 - 2 * t2 + t) * h * d[k] +
           (-2 * t3 + 3 * t2) * y[k + 1] + (t3 - t2) * h * d[k + 1];
}

constexpr int measured_index(int table) {
    for (int i = 0; i < 3; ++i) {
        if (kMeasuredTable[i] == table) return i;
    }
    return -1;
}

constexpr int anchor_of_real(uint16_t real) {
    for (int a = 1; a < kAnchors; ++a) {
        if (kAnchorReal[a] == real) return a;
    }
    return -1;
}

constexpr CalibTable build_table(int table) {
    const double volts = 10.0 + 0.25 * table;
    double y[kAnchors] = {};
    for (int a = 0; a < kAnchors; ++a)
        y[a] = anchor_raw(a, volts);
    double d[kAnchors] = {};
    slopes(y, d);
    const int measured = measured_index(table);

    CalibTable t{};
    for (int row = 0; row < CALIB_ROWS; ++row) {
        CalibRow& r = t[row];
        r.real = real_of_row(row);
        if (row == 0) {
            r.raw = 0.0f;
            r.scale = 1.0f;
        } else {
            r.raw = static_cast<float>(cubic(y, d, r.real));
            r.scale = r.real / r.raw;
            const int anchor = anchor_of_real(r.real);
            if (measured >= 0 && anchor > 0) r.scale = kMeasured[measured][anchor - 1].scale;
        }
        r.adj_raw = r.raw;
        r.adj_scale = r.scale;
    }
    return t;
}

constexpr CalibTables build_all() {
    CalibTables all{};
    for (int k = 0; k < CALIB_TABLES; ++k)
        all[k] = build_table(k);
    return all;
}

}  // namespace

constexpr CalibTables kFactory = build_all();
const CalibTables CALIB_FACTORY = kFactory;
