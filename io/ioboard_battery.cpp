// Correction of the board's battery reading, measured against a reference supply at each whole
// volt from 10 to 32 V.
#include <array>

#include "io/ioboard_state.h"

namespace {

struct BatteryRow {
    float volts;
    float factor;
};

constexpr std::array<BatteryRow, 23> kBatteryTable = {{
    {10, 0.99452f}, {11, 0.99175f}, {12, 0.99332f}, {13, 0.99150f}, {14, 0.99056f}, {15, 0.99120f},
    {16, 0.99060f}, {17, 0.99002f}, {18, 0.98936f}, {19, 0.99040f}, {20, 0.98989f}, {21, 0.98943f},
    {22, 0.98988f}, {23, 0.98983f}, {24, 0.98946f}, {25, 0.98896f}, {26, 0.98980f}, {27, 0.98969f},
    {28, 0.98934f}, {29, 0.98958f}, {30, 0.98964f}, {31, 0.98962f}, {32, 0.98914f},
}};

}  // namespace

float ioboard_correct_battery(float b) {
    int k = 1;
    while (k < static_cast<int>(kBatteryTable.size()) - 1 && !(kBatteryTable[k].volts > b))
        ++k;
    // Below the table the first pair extrapolates, above it the last.
    const BatteryRow& lo = kBatteryTable[k - 1];
    const BatteryRow& hi = kBatteryTable[k];
    const float factor =
        hi.factor + (b - hi.volts) * (hi.factor - lo.factor) / (hi.volts - lo.volts);
    return b * factor;
}
