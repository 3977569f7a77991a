// Live values in the operator's units: conversion by unit category, unit captions, formatting.
#include "ui/value_format.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/ui/ui_fixture.h"
#include "ui/texts.h"

namespace {

using ValueFormatTest = UiFixture;

// Returns the caption unit_label writes. The buffer starts with a marker, so a category that has
// no caption shows as "untouched" rather than as stray bytes.
std::string label(const char* text, int32_t category) {
    char buffer[64] = "untouched";
    unit_label(buffer, sizeof buffer, text, category);
    return buffer;
}

// Formats the record as it stands; convert_for_display is not called here, so a test that wants
// both steps has to convert first.
std::string formatted(const char* format, const LiveRecord& r) {
    char buffer[32];
    format_value(buffer, sizeof buffer, format, &r);
    return buffer;
}

TEST_F(ValueFormatTest, FloatValuesConvertByCategoryAndUnitSetting) {
    struct Case {
        const char* name;
        // Sets the unit the row needs. Settings carry over from row to row within the test, so a
        // row whose category has a unit setting chooses its own instead of relying on the one
        // before.
        void (*choose)();
        float base;
        int32_t category;
        float shown;
    };
    // The base values are in the units the live store holds: Celsius, kPa, litres, NM, knots,
    // seconds and l/100km. Economy turns upside down on the way to distance per volume: 10 l/100km
    // is 10 km per litre, and 10 / 1.852 gives 5.39957 NM/L.
    const Case cases[] = {
        {"20 C in F", [] { settings_set_unit_temperature(1); }, 20.0f, UNIT_TEMPERATURE, 68.0f},
        {"100 kPa in PSI", [] { settings_set_unit_pressure(1); }, 100.0f, UNIT_PRESSURE, 14.5f},
        {"100 kPa in bar", [] { settings_set_unit_pressure(2); }, 100.0f, UNIT_PRESSURE, 1.0f},
        {"kPa stays", [] { settings_set_unit_pressure(0); }, 100.0f, UNIT_PRESSURE, 100.0f},
        {"unknown unit leaves it", [] { settings_set_unit_pressure(7); }, 100.0f, UNIT_PRESSURE,
         100.0f},
        {"10 l in US gal", [] { settings_set_unit_volume(1); }, 10.0f, UNIT_VOLUME, 2.64172f},
        {"10 l in imp gal", [] { settings_set_unit_volume(2); }, 10.0f, UNIT_VOLUME, 2.19969f},
        {"10 NM in miles", [] { settings_set_unit_distance(1); }, 10.0f, UNIT_DISTANCE, 11.507f},
        {"10 NM in km", [] { settings_set_unit_distance(2); }, 10.0f, UNIT_DISTANCE, 18.52f},
        {"10 kn in mph", [] { settings_set_unit_speed(1); }, 10.0f, UNIT_SPEED, 11.50779f},
        {"10 L/h in gal/h", [] { settings_set_unit_flow(1); }, 10.0f, UNIT_FLOW, 2.64172f},
        {"7200 s is 2 h", [] {}, 7200.0f, UNIT_HOURS, 2.0f},
        {"10 l/100km in MPG", [] { settings_set_unit_economy(1); }, 10.0f, UNIT_ECONOMY, 28.2f},
        {"10 l/100km in NM/L", [] { settings_set_unit_economy(5); }, 10.0f, UNIT_ECONOMY,
         5.3995682f},
        {"percent never converts", [] {}, 55.0f, UNIT_PERCENT, 55.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.choose();
        LiveRecord r = float_record(c.base, c.category);
        convert_for_display(&r);
        // The tolerance is relative, one part in ten thousand: 68 F may be off by 0.0068, while 1
        // bar may be off by only 0.0001.
        EXPECT_NEAR(as_float(r), c.shown, 1e-4f * std::fabs(c.shown));
    }
}

// Distance per volume is a reciprocal of the stored l/100km, so a plain division would turn 0 into
// infinity. Units 0 to 5 are all tried, which covers both the direct and the inverted ones.
TEST_F(ValueFormatTest, ZeroEconomyStaysZeroInEveryUnit) {
    for (uint8_t unit = 0; unit <= 5; ++unit) {
        SCOPED_TRACE(unit);
        settings_set_unit_economy(unit);
        LiveRecord r = float_record(0.0f, UNIT_ECONOMY);
        convert_for_display(&r);
        EXPECT_EQ(as_float(r), 0.0f);
    }
}

TEST_F(ValueFormatTest, IntegerValuesConvertThroughFloatAndTruncate) {
    settings_set_unit_temperature(1);
    settings_set_unit_pressure(1);
    struct Case {
        const char* name;
        int32_t type;
        uint32_t bits;
        int32_t category;
        uint32_t shown;
    };
    // The results are compared as raw 32-bit values, negative ones in two's complement. 21 C gives
    // 69.8 and is cut to 69, 7199 / 3600 = 1.9997 becomes 1, and -1 kPa is about -0.145 PSI, which
    // becomes 0 and not -1. The largest unsigned value would pass 32 bits in Fahrenheit and stays
    // at the limit instead of wrapping.
    const Case cases[] = {
        {"unsigned 21 C is 69.8 F", LIVE_TYPE_UNSIGNED, 21, UNIT_TEMPERATURE, 69},
        {"unsigned 7199 s is 1 h", LIVE_TYPE_UNSIGNED_ALT, 7199, UNIT_HOURS, 1},
        {"signed -40 C is -40 F", LIVE_TYPE_SIGNED, static_cast<uint32_t>(-40), UNIT_TEMPERATURE,
         static_cast<uint32_t>(-40)},
        {"signed -1 kPa truncates toward 0", LIVE_TYPE_SIGNED_ALT, static_cast<uint32_t>(-1),
         UNIT_PRESSURE, 0},
        {"no conversion keeps the bits", LIVE_TYPE_UNSIGNED, 4400, UNIT_ENGINE_SPEED, 4400},
        {"huge unsigned is clamped", LIVE_TYPE_UNSIGNED, 0xFFFFFFFFu, UNIT_TEMPERATURE,
         0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveRecord r = make_record(c.type, c.bits, c.category);
        convert_for_display(&r);
        EXPECT_EQ(r.value, c.shown);
    }
}

// The blanks at the end belong to the caption and are compared too; their number differs between
// categories, so a change of spacing fails here.
TEST_F(ValueFormatTest, CaptionsFollowTheUnitAndTheLanguage) {
    settings_set_unit_speed(1);
    settings_set_unit_flow(2);
    EXPECT_EQ(label("", UNIT_SPEED), "MPH  ");
    EXPECT_EQ(label(localized_text(TextTable::menu, 36), UNIT_PERCENT), "% Trim ");
    EXPECT_EQ(label("", UNIT_FLOW), "IGAL/H ");
    EXPECT_EQ(label(nullptr, UNIT_HOURS),
              std::string(localized_text(TextTable::general, 50)) + " ");
    // Agrees with the conversion, which leaves a pressure in kPa when the unit is unknown: unit 0
    // is kPa, so number and caption still match.
    settings_set_unit_pressure(9);  // not a unit: the first one's caption
    EXPECT_EQ(label("", UNIT_PRESSURE), std::string(localized_text(TextTable::general, 65)) + "  ");
    // Categories without a caption, and two numbers outside the named ones, must leave the
    // caller's buffer alone. The casts give the braced list a single element type, which the loop
    // needs to deduce it.
    for (int32_t category : {int32_t{UNIT_NONE}, int32_t{UNIT_PER_VOLUME}, int32_t{UNIT_DEPTH},
                             int32_t{UNIT_ANGLE}, 17, -1}) {
        SCOPED_TRACE(category);
        EXPECT_EQ(label("x", category), "untouched");
    }
    // localized_text reads the language at the time of the call, so the text has to be fetched
    // again after each change. The expected caption comes straight from the table's German column
    // instead.
    settings_set_language(LANGUAGE_GERMAN);
    EXPECT_EQ(label(localized_text(TextTable::menu, 36), UNIT_PERCENT),
              std::string("% ") + menu_texts[36][LANGUAGE_GERMAN] + " ");
    settings_set_language(200);  // a record from elsewhere: read as English
    EXPECT_EQ(label(localized_text(TextTable::menu, 36), UNIT_PERCENT), "% Trim ");
}

TEST_F(ValueFormatTest, FormatsValidValuesAndDashesTheRest) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    LiveRecord stale = float_record(12.0f, UNIT_NONE);
    // An expired countdown alone makes the record invalid, though its value is still 12. It has to
    // be cleared before the table below, which copies the record.
    stale.countdown_ms = 0;
    struct Case {
        const char* name;
        const char* format;
        LiveRecord r;
        const char* text;
    };
    // A float under an integer format is truncated toward zero, so -7.9 prints -7, and an integer
    // under a float format is printed as a float. 1e12 is a finite number but has no int to go
    // into, so "%d" shows dashes rather than a wrong number.
    const Case cases[] = {
        {"float one decimal", "%.1f", float_record(25.04f, UNIT_SPEED), "25.0"},
        {"float zero padded", "%05.1f", float_record(12.34f, UNIT_DISTANCE), "012.3"},
        {"float as integer format", "%d", float_record(-7.9f, UNIT_NONE), "-7"},
        {"unsigned integer", "%d", make_record(LIVE_TYPE_UNSIGNED, 4400, UNIT_NONE), "4400"},
        {"signed integer", "%d",
         make_record(LIVE_TYPE_SIGNED, static_cast<uint32_t>(-12), UNIT_NONE), "-12"},
        {"integer with a float format", "%.0f", make_record(LIVE_TYPE_UNSIGNED, 88, UNIT_NONE),
         "88"},
        {"not valid", "%.1f", stale, "---"},
        {"NaN", "%.1f", float_record(nan, UNIT_NONE), "---"},
        {"infinite", "%.0f", float_record(-inf, UNIT_NONE), "---"},
        {"beyond an int", "%d", float_record(1e12f, UNIT_NONE), "---"},
        {"unknown type", "%d", make_record(9, 1, UNIT_NONE), "---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatted(c.format, c.r), c.text);
    }
    // Room for two characters and the terminator: "25.0" is cut to "25", not replaced by dashes.
    char small[3];
    format_value(small, sizeof small, "%.1f", &cases[0].r);
    EXPECT_STREQ(small, "25");
}

// Every format the pages use, and a few they could, prints what the C library prints: ties
// rounded to even, negative values that round to zero with their sign, widths, the percent sign,
// values beyond the plain path, buffers too small.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
TEST(FormatNumber, PrintsWhatTheCLibraryPrints) {
    const char* const formats[] = {"%.1f",    "%.0f",  "%0.0f", "%05.1f", "%2.0f", "%3.0f",
                                   "%.0f%%",  "%.2f",  "%8.3f", "%06.0f", "%.6f",  "%f",
                                   "%.1f km", "%+.1f", "%e",    "%.10f"};
    // Chosen for the hard spots: "%.0f" turns 0.5, 1.5 and 2.5 into 0, 2 and 2; "%.1f" turns -0.04
    // into -0.0 and carries 99.96 over to 100.0; 4294967296 is the first value past 32 bits.
    std::vector<double> values = {0.0,          -0.0,   0.5,    1.5,       2.5,       -0.5,
                                  0.25,         0.35,   -0.04,  9.95,      99.96,     100.0,
                                  12.34,        1234.5, 4400.0, 65535.0,   1e9,       4294967295.0,
                                  4294967296.0, 1e15,   3.4e38, 0.1 + 0.2, 2.0 / 3.0, 88.88};
    // The fixed seed makes a failing value come back on the next run.
    std::mt19937 rng(9);
    for (int i = 0; i < 3000; ++i) {
        // Floats in the ranges values take, and halves of all sizes.
        const float f = static_cast<float>(rng() % 2000000) / static_cast<float>(1 << (rng() % 12));
        // The numerator stays below 2^24 and the divisor is a power of two, so the quotient is
        // exact and true ties such as 5 / 2 = 2.5 turn up.
        values.push_back(rng() % 2 == 0 ? f : -f);
        // Thousandths up to 99.999, which mostly have no exact binary form and so test rounding
        // just above or below a tie.
        values.push_back(static_cast<double>(rng() % 100000) / 1000.0);
    }
    for (const char* format : formats) {
        for (const double v : values) {
            // Wide enough for the longest output: 3.4e38 under "%.10f" takes 39 digits, the point
            // and 10 decimals, 50 characters in all.
            char want[64], got[64];
            std::snprintf(want, sizeof want, format, v);
            format_number(got, sizeof got, format, v);
            // Asserted rather than expected, so the first mismatch ends the test instead of
            // printing thousands of them.
            ASSERT_STREQ(got, want) << format << " of " << v;
            // Three characters and the terminator, as snprintf cuts: 12.34 under "%.1f" leaves
            // "12.", with the point kept.
            char small_want[4], small_got[4];
            std::snprintf(small_want, sizeof small_want, format, v);
            format_number(small_got, sizeof small_got, format, v);
            ASSERT_STREQ(small_got, small_want) << format << " of " << v << " in 4 bytes";
        }
    }
}
#pragma GCC diagnostic pop

}  // namespace
