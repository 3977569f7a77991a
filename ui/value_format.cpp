#include "ui/value_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "storage/settings.h"
#include "ui/texts.h"

namespace {

constexpr const char* kInvalid = "---";

// General text ids of each category's unit captions, by the value of its unit setting; -1
// where the category has no caption. A setting value beyond the row reads as value 0.
struct CaptionRow {
    // Number of ids in use. The rest of text_ids is filled with 0, which is itself a row number in
    // the text table, so an index must be checked against count first.
    int32_t count;
    std::array<int32_t, 6> text_ids;
};
constexpr std::array<CaptionRow, 12> kCaptions = {{
    {3, {65, 66, 67}},              // 0 pressure: Kpa, PSI, bar
    {2, {60, 61}},                  // 1 temperature: C, F
    {3, {62, 63, 64}},              // 2 volume: Liters, Gallons, Gallons
    {3, {54, 55, 56}},              // 3 distance: NM, Miles, Km
    {1, {47}},                      // 4 percent
    {3, {57, 58, 59}},              // 5 flow: L/H, GAL/H, IGAL/H
    {6, {41, 42, 43, 44, 45, 46}},  // 6 economy
    {1, {50}},                      // 7 hours: HRS
    {0, {}},                        // 8 none
    {1, {48}},                      // 9 engine speed: RPM
    {3, {51, 52, 53}},              // 10 speed: KTS, MPH, KM/H
    {1, {49}},                      // 11 voltage: VOLT
}};

// Categories without a setting give 0, which convert_value treats as base units for those that
// depend on a unit.
uint32_t unit_setting(int32_t category) {
    switch (category) {
        case UNIT_PRESSURE:
            return settings_unit_pressure();
        case UNIT_TEMPERATURE:
            return settings_unit_temperature();
        case UNIT_VOLUME:
        case UNIT_PER_VOLUME:
            return settings_unit_volume();
        case UNIT_DISTANCE:
            return settings_unit_distance();
        case UNIT_FLOW:
            return settings_unit_flow();
        case UNIT_ECONOMY:
            return settings_unit_economy();
        case UNIT_SPEED:
            return settings_unit_speed();
        case UNIT_DEPTH:
            return settings_unit_depth();
        case UNIT_HEADING:
            return settings_unit_kind15();
        case UNIT_ANGLE:
            return settings_unit_kind16();
        default:
            return 0;
    }
}

// Reciprocal economy units: a zero consumption stays 0 rather than becoming infinite.
float reciprocal(float numerator, float v) {
    // With numerator 282, a consumption of 10 gives 28.2.
    return v == 0.0f ? 0.0f : numerator / v;
}

// Must list the same category and unit pairs that convert_value changes; a pair missing here is
// never converted in a record. Returning false also spares integers the trip through float, which
// would turn 16777217 into 16777216.
bool has_conversion(int32_t category, uint32_t unit) {
    switch (category) {
        case UNIT_HOURS:
            return true;
        case UNIT_PRESSURE:
        case UNIT_VOLUME:
        case UNIT_DISTANCE:
        case UNIT_FLOW:
        case UNIT_SPEED:
        case UNIT_PER_VOLUME:
            return unit == 1 || unit == 2;
        case UNIT_TEMPERATURE:
        case UNIT_DEPTH:
        case UNIT_HEADING:
        case UNIT_ANGLE:
            return unit == 1;
        case UNIT_ECONOMY:
            return unit >= 1 && unit <= 5;
        default:
            return false;
    }
}

// Clamps before the cast, since casting a float outside the type's range is undefined. NaN needs
// its own test because it fails both range comparisons.
template <typename T>
T truncate_to(float v) {
    if (std::isnan(v)) return 0;
    constexpr float lo = static_cast<float>(std::numeric_limits<T>::min());
    // The largest float below the type's top: 2^32 and 2^31 are exact floats just above it.
    constexpr float hi = static_cast<float>(std::numeric_limits<T>::max() / 2 + 1) * 2.0f;
    // For an unsigned type lo is 0, so negative results become 0.
    if (v <= lo) return std::numeric_limits<T>::min();
    if (v >= hi) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// The conversion letter of the last conversion in a printf format, 0 when there is none.
char conversion_of(const char* format) {
    char found = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        // A doubled percent sign prints a literal one and takes no argument; p already stands on
        // the second sign, so the loop steps past both.
        if (*p == '%') continue;
        // Skips flags, width, precision and length, so "%5.1f" yields 'f'. The end test is needed
        // because strchr also finds the terminating NUL.
        while (*p != '\0' && std::strchr("-+ #0123456789.lhjzt", *p) != nullptr)
            ++p;
        // A format that ends inside a conversion must stop here, or the loop's own increment would
        // step past the terminator.
        if (*p == '\0') break;
        found = *p;
    }
    return found;
}

bool is_float_conversion(char c) {
    return c != 0 && std::strchr("fFeEgGaA", c) != nullptr;
}

// The pages' own float formats, "%[0][width][.precision]f" with plain text and "%%" after it, are
// printed here without the C library, whose floating-point path costs thousands of instructions
// on the board for every value of every frame; the digits are the library's. The value times
// 10^precision is exact in a double whenever the value is a float (24 bits) or the precision 0,
// so rounding it to the nearest integer, ties to even as the library does in the default
// rounding mode, gives the correctly rounded decimal. Anything else goes to the library.
struct FloatFormat {
    bool zero_pad = false;
    int32_t width = 0;
    int32_t precision = 6;
    const char* suffix = "";
};

bool parse_float_format(const char* f, FloatFormat* out) {
    if (f[0] != '%') return false;
    ++f;
    if (*f == '0') {
        out->zero_pad = true;
        ++f;
    }
    while (*f >= '0' && *f <= '9' && out->width < 100)
        out->width = out->width * 10 + (*f++ - '0');
    if (*f == '.') {
        ++f;
        out->precision = 0;
        while (*f >= '0' && *f <= '9' && out->precision < 100)
            out->precision = out->precision * 10 + (*f++ - '0');
    }
    if (*f != 'f') return false;
    out->suffix = f + 1;
    for (const char* p = out->suffix; *p != '\0'; ++p) {
        if (*p == '%' && *++p != '%') return false;
    }
    return out->precision <= 6 && out->width < 32;
}

bool print_float_fast(char* buffer, size_t size, const char* format, double v) {
    FloatFormat f;
    if (!parse_float_format(format, &f)) return false;
    const bool negative = std::signbit(v);
    double magnitude = std::fabs(v);
    // Exact products only, and integers a double holds exactly.
    if (f.precision > 0 && static_cast<double>(static_cast<float>(magnitude)) != magnitude)
        return false;
    constexpr double kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    const double scaled = magnitude * kPowers[f.precision];
    constexpr double kTwo52 = 4503599627370496.0;
    if (!(scaled < 4294967295.0)) return false;
    // Adding 2^52 leaves no bits below the unit: the sum is rounded to an integer, ties to even.
    const double rounded = (scaled + kTwo52) - kTwo52;
    auto n = static_cast<uint32_t>(rounded);
    char digits[16];
    int32_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0 || count <= f.precision);
    char text[64];
    int32_t length = 0;
    const int32_t body = count + (f.precision > 0 ? 1 : 0) + (negative ? 1 : 0);
    const int32_t pad = f.width > body ? f.width - body : 0;
    if (!f.zero_pad) {
        for (int32_t k = 0; k < pad; ++k)
            text[length++] = ' ';
    }
    if (negative) text[length++] = '-';
    if (f.zero_pad) {
        for (int32_t k = 0; k < pad; ++k)
            text[length++] = '0';
    }
    for (int32_t k = count - 1; k >= 0; --k) {
        text[length++] = digits[k];
        if (k == f.precision && f.precision > 0) text[length++] = '.';
    }
    for (const char* p = f.suffix; *p != '\0' && length < 63; ++p) {
        text[length++] = *p;
        if (*p == '%') ++p;
    }
    if (length >= 63) return false;
    const size_t n_copy = std::min(static_cast<size_t>(length), size - 1);
    std::memcpy(buffer, text, n_copy);
    buffer[n_copy] = '\0';
    return true;
}

// printf with a format that comes from the pages' own tables, never from outside input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void print_double(char* buffer, size_t size, const char* format, double v) {
    if (print_float_fast(buffer, size, format, v)) return;
    std::snprintf(buffer, size, format, v);
}
void print_int(char* buffer, size_t size, const char* format, long long v) {
    std::snprintf(buffer, size, format, v);
}
void print_int32(char* buffer, size_t size, const char* format, int32_t v) {
    std::snprintf(buffer, size, format, v);
}
#pragma GCC diagnostic pop

void print_invalid(char* buffer, size_t size) {
    std::snprintf(buffer, size, "%s", kInvalid);
}

// Prints an integer with any format: a float conversion gets it as a double, a "ll" or "l"
// integer conversion as a long long, any other as a 32-bit int.
void print_integer(char* buffer, size_t size, const char* format, long long v) {
    const char c = conversion_of(format);
    if (is_float_conversion(c)) {
        print_double(buffer, size, format, static_cast<double>(v));
    } else if (std::strstr(format, "ll") != nullptr) {
        // The full width is kept only here: 3000000000 prints with "%lld" but shows "---" with
        // "%d".
        print_int(buffer, size, format, v);
    } else if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
        print_invalid(buffer, size);
    } else {
        print_int32(buffer, size, format, static_cast<int32_t>(v));
    }
}

}  // namespace

namespace {

// The setting is read once by the caller: each read takes the settings' lock.
float convert_with(float v, int32_t category, uint32_t unit) {
    switch (category) {
        case UNIT_PRESSURE:
            if (unit == 1) return v * 0.145f;
            if (unit == 2) return v * 0.01f;
            return v;
        case UNIT_TEMPERATURE:
            return unit == 1 ? v * 1.8f + 32.0f : v;
        case UNIT_VOLUME:
        case UNIT_FLOW:
            if (unit == 1) return v * 0.264172f;
            if (unit == 2) return v * 0.219969f;
            return v;
        case UNIT_DISTANCE:
            if (unit == 1) return v * 1.1507f;
            if (unit == 2) return v * 1.852f;
            return v;
        case UNIT_ECONOMY:
            switch (unit) {
                case 1:
                    return reciprocal(282.0f, v);
                case 2:
                    return reciprocal(235.0f, v);
                case 3:
                    return reciprocal(204.39589f, v);
                case 4:
                    return reciprocal(245.46933f, v);
                case 5:
                    return reciprocal(53.995682f, v);
                default:
                    return v;
            }
        case UNIT_HOURS:
            return v / 3600.0f;
        case UNIT_SPEED:
            if (unit == 1) return v * 1.150779f;
            if (unit == 2) return v * 1.852f;
            return v;
        case UNIT_PER_VOLUME:
            if (unit == 1) return v / 0.2637f;
            if (unit == 2) return v / 0.2199f;
            return v;
        case UNIT_DEPTH:
            return unit == 1 ? v * 3.2808f : v;
        case UNIT_HEADING:
            if (unit == 1) {
                LiveRecord variation{};
                live_get(&variation, LIVE_VARIATION, 0);
                return v - live_value_as_float(variation);
            }
            return v;
        case UNIT_ANGLE:
            return unit == 1 ? v * 0.0175f : v;
        default:
            return v;
    }
}

}  // namespace

float convert_value(float v, int32_t category) {
    return convert_with(v, category, unit_setting(category));
}

void convert_for_display(LiveRecord* record) {
    if (record == nullptr) return;
    const int32_t category = record->unit_category;
    const uint32_t unit = unit_setting(category);
    if (!has_conversion(category, unit)) return;
    switch (record->value_type) {
        case LIVE_TYPE_UNSIGNED:
        case LIVE_TYPE_UNSIGNED_ALT:
            record->value = truncate_to<uint32_t>(
                convert_with(static_cast<float>(record->value), category, unit));
            break;
        case LIVE_TYPE_SIGNED:
        case LIVE_TYPE_SIGNED_ALT: {
            const float v = static_cast<float>(static_cast<int32_t>(record->value));
            record->value =
                static_cast<uint32_t>(truncate_to<int32_t>(convert_with(v, category, unit)));
            break;
        }
        case LIVE_TYPE_FLOAT: {
            float v;
            std::memcpy(&v, &record->value, sizeof v);
            v = convert_with(v, category, unit);
            std::memcpy(&record->value, &v, sizeof v);
            break;
        }
        default:
            break;
    }
}

const char* unit_text(int32_t category) {
    // Per-volume, depth, heading and angle lie beyond the caption table and get "", although
    // convert_value handles them.
    if (category < 0 || category >= static_cast<int32_t>(kCaptions.size())) return "";
    const CaptionRow& row = kCaptions[static_cast<size_t>(category)];
    if (row.count == 0) return "";
    uint32_t unit = unit_setting(category);
    if (unit >= static_cast<uint32_t>(row.count)) unit = 0;
    return localized_text(TextTable::general, row.text_ids[unit]);
}

void unit_label(char* buffer, size_t size, const char* label, int32_t category) {
    if (buffer == nullptr || size == 0) return;
    if (label == nullptr) label = "";
    switch (category) {
        case UNIT_PRESSURE:
        case UNIT_TEMPERATURE:
        case UNIT_VOLUME:
        case UNIT_DISTANCE:
        case UNIT_PERCENT:
        case UNIT_ENGINE_SPEED:
        case UNIT_SPEED:
        case UNIT_VOLTAGE:
            std::snprintf(buffer, size, "%s %s ", unit_text(category), label);
            break;
        case UNIT_FLOW:
        case UNIT_ECONOMY:
        case UNIT_HOURS:
            std::snprintf(buffer, size, "%s %s", unit_text(category), label);
            break;
        // Nothing is written here, not even a terminator, so the caller must have put a valid
        // string in the buffer if it may pass such a category.
        default:
            break;
    }
}

void format_number(char* buffer, size_t size, const char* format, double value) {
    if (buffer == nullptr || size == 0) return;
    // Infinity and NaN are caught before any cast to an integer, where they would be undefined.
    if (format == nullptr || !std::isfinite(value)) {
        print_invalid(buffer, size);
        return;
    }
    const char c = conversion_of(format);
    if (is_float_conversion(c)) {
        print_double(buffer, size, format, value);
    } else if (value < -2147483648.0 || value > 2147483647.0) {
        print_invalid(buffer, size);
    } else {
        // The cast drops the fraction without rounding: 12.9 with "%d" prints 12.
        print_integer(buffer, size, format, static_cast<long long>(value));
    }
}

void format_value(char* buffer, size_t size, const char* format, const LiveRecord* record) {
    if (buffer == nullptr || size == 0) return;
    live_lock();
    // Copied under the lock so that value, type and validity belong to the same update; the
    // printing then works on the copy without holding the lock.
    const LiveRecord r = record != nullptr ? *record : LiveRecord{};
    live_unlock();
    // The pointer is tested again so that a null record shows "---" however live_is_valid judges
    // the empty copy.
    if (record == nullptr || format == nullptr || !live_is_valid(r)) {
        print_invalid(buffer, size);
        return;
    }
    switch (r.value_type) {
        case LIVE_TYPE_UNSIGNED:
        case LIVE_TYPE_UNSIGNED_ALT:
            // Widened without passing through int32_t, so values above 2147483647 stay positive;
            // the signed case below needs that cast to carry the sign, turning 0xFFFFFFFF into -1.
            print_integer(buffer, size, format, static_cast<long long>(r.value));
            break;
        case LIVE_TYPE_SIGNED:
        case LIVE_TYPE_SIGNED_ALT:
            print_integer(buffer, size, format, static_cast<int32_t>(r.value));
            break;
        case LIVE_TYPE_FLOAT: {
            float v;
            std::memcpy(&v, &r.value, sizeof v);
            format_number(buffer, size, format, v);
            break;
        }
        default:
            print_invalid(buffer, size);
            break;
    }
}
