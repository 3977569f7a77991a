/*
 * Checks how raw readings become ohms, from the built-in factory tables through the correction
 * chosen by battery voltage to the bespoke points kept in the EEPROM. The tables and points are
 * shared state, so a test that changes them resets them itself or uses the fixture, which resets
 * before and after. The path through the EEPROM is to set points, write the record to a chip file
 * under a temporary root, usually reset the values in memory, read or load the record, and look at
 * the tables or the printed messages.
 */
#include "io/calib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "io/calib_factory.h"
#include "io/calib_state.h"
#include "io/eeprom.h"
#include "io/ioboard_state.h"
#include "os/root.h"
#include "storage/crc16.h"
#include "tests/support/test_support.h"

namespace {

const float kNoRefs[5] = {0, 0, 0, 0, 100};  // k1 = k3 = 0, k5 = 100: mode 1 is 4 * reading

// The search resumes one character after a hit, so overlapping matches count too: aa occurs twice
// in aaa.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(CalibFactory, MeasuredRowsAreExactAndEveryTableRises) {
    struct Telling {
        int table, row;
        float raw, scale;
    };
    // Rows 1, 6, 15 and 26 hold 10, 100, 1000 and 2100 ohms.
    const Telling telling[] = {
        {0, 1, 2.609f, 3.8332f},     {0, 6, 91.740f, 1.0900f},     {0, 15, 934.848f, 1.0697f},
        {0, 26, 1609.994f, 1.3044f}, {44, 1, 6.092f, 1.6415f},     {44, 6, 94.123f, 1.0624f},
        {44, 15, 922.629f, 1.0839f}, {44, 26, 1601.868f, 1.3110f}, {88, 1, 6.945f, 1.4399f},
        {88, 6, 94.755f, 1.0553f},   {88, 15, 921.973f, 1.0846f},  {88, 26, 1602.977f, 1.3101f},
    };
    for (const Telling& t : telling) {
        SCOPED_TRACE(testing::Message() << "table " << t.table << " row " << t.row);
        const CalibRow& r = calib_table(t.table)[t.row];
        EXPECT_EQ(r.raw, t.raw);
        EXPECT_EQ(r.scale, t.scale);
    }
    for (int k = 0; k < CALIB_TABLES; ++k) {
        SCOPED_TRACE(k);
        const CalibRow* t = calib_table(k);
        // Row 0 is the fixed zero point, the lower end of the first pair when a reading falls
        // below row 1.
        EXPECT_EQ(t[0].raw, 0.0f);
        EXPECT_EQ(t[0].scale, 1.0f);
        EXPECT_EQ(t[0].adj_scale, 1.0f);
        for (int row = 1; row < CALIB_ROWS; ++row) {
            // Tens up to row 5, then hundreds: row 5 is 50 ohms, row 6 is 100, row 26 is 2100.
            EXPECT_EQ(t[row].real, row <= 5 ? row * 10 : (row - 5) * 100);
            // Raw must rise strictly, because the slope between two rows divides by the difference
            // of their raw values.
            EXPECT_GT(t[row].raw, t[row - 1].raw);
            // Holds as long as no bespoke data is applied; adjusted columns left over from another
            // test would fail here.
            EXPECT_EQ(t[row].adj_raw, t[row].raw);
            EXPECT_EQ(t[row].adj_scale, t[row].scale);
            if (k > 0 && k < CALIB_TABLES - 1) {
                // Smooth across voltages: no kinks between neighbouring tables.
                const float bend =
                    calib_table(k + 1)[row].raw - 2 * t[row].raw + calib_table(k - 1)[row].raw;
                EXPECT_LT(std::fabs(bend), 0.01f);
            }
        }
    }
    EXPECT_EQ(calib_table(-1), nullptr);
    EXPECT_EQ(calib_table(89), nullptr);
}

TEST(CalibConvert, PlainFormulas) {
    struct Case {
        const char* name;
        int mode;
        float reading;
        float refs[5];
        float ohms;
    };
    // The mode 0 rows expect four times the reading, less k3 - k1, less 0.5: 7.625 gives 30.5 and
    // then 30, and 100 gives 400 - 200 - 0.5 = 199.5. Under 20 the result is also stretched: 3.75
    // gives 14.5 and then 9.5 * 4 / 3 = 12.67. The stretch meets the plain line at 20, as 15 * 4 /
    // 3 = 20. A negative result becomes 0, and with all references at 0 the answer is 0 too.
    const Case cases[] = {
        {"mode 0 below 20 is stretched", 0, 3.75f, {0, 0, 0, 0, 105}, (14.5f - 5) * 1.3333334f},
        {"mode 0 at 30.5", 0, 7.625f, {0, 0, 0, 0, 105}, 30.0f},
        {"mode 0 offsets by k3 - k1", 0, 100.0f, {50, 0, 250, 0, 105}, 200.0f - 0.5f},
        {"mode 1", 1, 250.0f, {0, 0, 0, 0, 100}, 1000.0f},
        {"mode 1 negative is 0", 1, 0.0f, {0, 0, 10, 0, 100}, 0.0f},
        {"mode 0 negative is 0", 0, 0.0f, {0, 0, 100, 0, 105}, 0.0f},
        {"mode 2 negative is 0", 2, 0.0f, {0, 0, 100, 0, 100}, 0.0f},
        {"no reference yet", 1, 250.0f, {0, 0, 0, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(calib_resistance(c.mode, c.reading, c.refs, 14.0f), c.ohms);
    }
}

// The raw battery reading whose corrected value is volts.
float battery_for(float volts) {
    // Inverts ioboard_correct_battery by bisection. That needs a correction that rises with its
    // input and an answer within 10 % of volts.
    float lo = volts * 0.9f, hi = volts * 1.1f;
    // Sixty halvings go well below the resolution of a float. A mid whose corrected value is still
    // too low becomes lo, otherwise hi.
    for (int i = 0; i < 60; ++i) {
        const float mid = (lo + hi) / 2;
        (ioboard_correct_battery(mid) < volts ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

TEST(CalibConvert, FactoryCorrectionUsesTheBatteryTable) {
    calib_reset();
    // A reading equal to a row's Raw comes out as that row's true resistance, but only in the
    // table the battery chose: neighbouring tables differ by about an ohm here.
    struct Case {
        float battery;  // corrected volts
        int table, row;
    };
    // Table k stands for 10 + 0.25 * k volts, and the nearest one is taken: 21.3 V lies 45.2 steps
    // up and uses table 45, and 10.1 and 10.13 V fall on either side of the midpoint 10.125.
    // Voltages outside 10 to 32 V use the end tables 0 and 88.
    const Case cases[] = {
        {21.3f, 45, 15}, {21.3f, 45, 3}, {9.0f, 0, 15},
        {35.0f, 88, 20}, {10.1f, 0, 10}, {10.13f, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.battery << " V row " << c.row);
        const CalibRow& r = calib_table(c.table)[c.row];
        const float b = battery_for(c.battery);
        // The reading is a quarter of Raw because with these references the plain value is four
        // times the reading. For table 0, row 15, 934.848 * 1.0697 is 1000.007, within 0.05 of the
        // true 1000.
        EXPECT_NEAR(calib_resistance(2, r.raw / 4, kNoRefs, b), r.raw * r.scale, 1e-3);
        EXPECT_NEAR(calib_resistance(2, r.raw / 4, kNoRefs, b), r.real, 0.05);
    }
    // Between rows 15 (934.848) and 16 of table 0 the scale factor is interpolated.
    const CalibRow* t = calib_table(0);
    const float s =
        t[15].scale + (t[16].scale - t[15].scale) / (t[16].raw - t[15].raw) * (1000.0f - t[15].raw);
    EXPECT_NEAR(calib_resistance(2, 250.0f, kNoRefs, battery_for(9.0f)), 1000.0f * s, 1e-3);
    // Beyond the last row the last pair extrapolates; below row 1 the first pair.
    EXPECT_GT(calib_resistance(2, 500.0f, kNoRefs, 14.0f), 2100.0f);
    EXPECT_GT(calib_resistance(2, 0.5f, kNoRefs, 14.0f), 0.0f);
}

TEST(CalibConvert, AdjustedCorrectionTakesItsRowsFromTheFactoryReadings) {
    calib_reset();
    // Adjusted readings 300 ohms above the factory ones: a reading between factory rows 10 and
    // 11 lies between adjusted rows 7 and 8, yet rows 10 and 11 of the adjusted columns count.
    CalibTable& t = calib_state().tables[16];
    for (int row = 1; row < CALIB_ROWS; ++row) {
        t[row].adj_raw = t[row].raw + 300;
        t[row].adj_scale = t[row].real / t[row].adj_raw;
    }
    const float r0 = (t[10].raw + t[11].raw) / 2;
    // Slope and offset both come from the adjusted columns, though r0 lies well below adj_raw of
    // row 10, so the factor is extrapolated.
    const float slope = (t[10].adj_scale - t[11].adj_scale) / (t[10].adj_raw - t[11].adj_raw);
    const float factor = t[10].adj_scale + slope * (r0 - t[10].adj_raw);
    EXPECT_NEAR(calib_resistance(3, r0 / 4, kNoRefs, battery_for(14.0f)), r0 * factor, 1e-3);
    calib_reset();
}

// Gives each test its own root directory, in which dev/i2c-0 is the chip, and default calibration
// data. A test that never calls start_chip runs without an EEPROM.
class CalibRecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_set(root.path().c_str());
        calib_reset();
    }
    // Runs before the member root is destroyed, so the EEPROM is stopped and the root path dropped
    // while the directory still exists.
    void TearDown() override {
        eeprom_stop();
        calib_reset();
        root_set(nullptr);
    }
    void start_chip(const std::vector<uint8_t>& content) {
        write_file(root.at("dev/i2c-0"), content);
        ASSERT_EQ(eeprom_init(), 1);
    }
    std::vector<uint8_t> partition0() {
        std::vector<uint8_t> bytes(256);
        eeprom_seek(0, 0);
        eeprom_read(0, bytes.data(), 256);
        return bytes;
    }
    void put_partition0(const std::vector<uint8_t>& bytes) {
        eeprom_seek(0, 0);
        eeprom_write(0, bytes.data(), static_cast<int>(bytes.size()));
    }
    // Runs the reader with its messages captured and hands them out if asked. gtest allows one
    // stdout capture at a time, so this must not be called while another is open.
    int read_quietly(std::string* printed = nullptr) {
        testing::internal::CaptureStdout();
        const int r = calib_read_eeprom();
        const std::string out = testing::internal::GetCapturedStdout();
        if (printed != nullptr) *printed = out;
        return r;
    }
    TempDir root;
};

TEST_F(CalibRecordTest, WrittenRecordHasTheLayoutAndReadsBack) {
    // The chip starts as 0xFF so that a write past the record's end would show.
    start_chip(std::vector<uint8_t>(EEPROM_CHIP_SIZE, 0xFF));
    calib_set_voltage(0, 1234.5f, 12);
    calib_set_point(2, 4, 987.5f, 1000);
    testing::internal::CaptureStdout();
    calib_write_eeprom();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "IO Calib: Seral EEPROM: Write: Starting Write....\n"
              "IO Calib: Seral EEPROM: Write: Synking...\n"
              "IO Calib: Seral EEPROM: Write: Sucessful!\n");

    const std::vector<uint8_t> p = partition0();
    const uint8_t head[] = {0xCE, 0xFA, 0xA1, 0xC0};
    EXPECT_EQ(std::memcmp(p.data(), head, 4), 0);
    // The CRC is stored low byte first at 4 and covers the version and all data after it, not the
    // identifier or itself.
    EXPECT_EQ(p[4] | p[5] << 8, crc16_xmodem(p.data() + 6, CALIB_RECORD_SIZE - 6));
    EXPECT_EQ(p[6] | p[7] << 8, 10);
    EXPECT_EQ(p[8] | p[9] << 8, 12);  // point 0: volts, then the hundredths as f32
    float f = 0;
    std::memcpy(&f, p.data() + 10, 4);
    EXPECT_EQ(f, 1234.5f);
    // Point 2 (block at 8 + 96), row 4 (6 + 6 * 4 into the block): real, then raw.
    const size_t row = 8 + 2 * 48 + 6 + 6 * 4;
    EXPECT_EQ(p[row] | p[row + 1] << 8, 1000);
    std::memcpy(&f, p.data() + row + 2, 4);
    EXPECT_EQ(f, 987.5f);
    EXPECT_EQ(p[CALIB_RECORD_SIZE], 0xFF);  // nothing beyond the record

    // Clears the values in memory, so that what is read back can come only from the chip.
    calib_reset();
    std::string printed;
    ASSERT_EQ(read_quietly(&printed), 1);
    EXPECT_EQ(printed,
              "IO Calib: Seral EEPROM: Read: Starting Read....\n"
              "IO Calib: Seral EEPROM: Read: Finished Read SUCESSFUL!!\n");
    float raw = 0, scale = 0, hundredths = 0;
    uint16_t real = 0, volts = 0;
    calib_get_point(2, 4, &raw, &real, &scale);
    EXPECT_EQ(raw, 987.5f);
    EXPECT_EQ(real, 1000);
    EXPECT_FLOAT_EQ(scale, 1000 / 987.5f);
    calib_get_voltage(0, &hundredths, &volts, &scale);
    EXPECT_EQ(hundredths, 1234.5f);
    EXPECT_EQ(volts, 12);
}

TEST_F(CalibRecordTest, BadRecordsFailWithTheirMessageAndChangeNothing) {
    start_chip(std::vector<uint8_t>(EEPROM_CHIP_SIZE, 0));
    testing::internal::CaptureStdout();
    // 600 differs from the default 500 that calib_reset brings back, so a rejected record that
    // leaked into memory would be seen.
    calib_set_point(1, 3, 600.0f, 500);
    calib_write_eeprom();
    testing::internal::GetCapturedStdout();
    const std::vector<uint8_t> good = partition0();
    calib_reset();

    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
        const char* message;
    };
    // The version byte at 6 also lies under the CRC, so that record is wrong in two ways; the
    // version message is the one required.
    const Case cases[] = {
        {"identifier", 0, 0x00, "IO Calib: Seral EEPROM: Read: Bad Identifier!.\n"},
        {"version 11", 6, 11,
         "IO Calib: Seral EEPROM: Read: Unable to decode, unrecognised "
         "version...\n"},
        {"changed data byte", 150, 0x5A, "IO Calib: Seral EEPROM: Read: CRC Doesn't match!\n"},
        {"changed crc", 4, 0x00, "IO Calib: Seral EEPROM: Read: CRC Doesn't match!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good;
        // Guarantees a real change: should the CRC byte already be 0, it becomes 1.
        bad[c.offset] = static_cast<uint8_t>(bad[c.offset] == c.value ? c.value + 1 : c.value);
        put_partition0(bad);
        std::string printed;
        EXPECT_EQ(read_quietly(&printed), 0);
        EXPECT_EQ(count_of(printed, c.message), 1) << printed;
        EXPECT_EQ(count_of(printed, "Finished Read FAILED!!"), 1);
        float raw = 0;
        uint16_t real = 0;
        calib_get_point(1, 3, &raw, &real, nullptr);
        EXPECT_EQ(raw, 500.0f);  // still the default, not the rejected record's 600
    }
    put_partition0(good);
    EXPECT_EQ(read_quietly(), 1);
}

// The reader carries on after a short read, so its three size messages are joined by the one about
// the version.
TEST_F(CalibRecordTest, WithoutTheChipEveryReadIsShort) {
    std::string printed;
    EXPECT_EQ(read_quietly(&printed), 0);
    EXPECT_EQ(count_of(printed, "IO Calib: Seral EEPROM: Read: Size wrong.\n"), 3);
    EXPECT_EQ(count_of(printed, "unrecognised version"), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(calib_load_bespoke(), 0);
    EXPECT_EQ(count_of(testing::internal::GetCapturedStdout(), "IO Calib: Data Invalid!\n"), 1);
}

TEST_F(CalibRecordTest, BespokeDataAdjustsEveryTable) {
    start_chip(std::vector<uint8_t>(EEPROM_CHIP_SIZE, 0));
    // Every bespoke point reads 10 % high at every voltage.
    for (int p = 0; p < CALIB_POINTS; ++p) {
        const uint16_t reals[CALIB_POINT_ROWS] = {0, 20, 40, 500, 1000, 1500, 2000};
        for (int i = 0; i < CALIB_POINT_ROWS; ++i)
            calib_set_point(p, i, reals[i] * 1.1f, reals[i]);
    }
    testing::internal::CaptureStdout();
    calib_write_eeprom();
    calib_reset();
    ASSERT_EQ(calib_load_bespoke(), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(printed, "Before applying Bespoke"), 1);
    EXPECT_EQ(count_of(printed, "IO Calib: Data Valid\n"), 1);
    EXPECT_EQ(count_of(printed, "Current Table - 10.25 v\n\nRaw, Real, Scale, AdjRaw, AdjScale\n"),
              2);

    for (int k = 0; k < CALIB_TABLES; ++k) {
        SCOPED_TRACE(k);
        const CalibRow* t = calib_table(k);
        EXPECT_EQ(t[0].adj_raw, 0.0f);
        EXPECT_EQ(t[0].adj_scale, 1.0f);
        for (int row = 1; row < CALIB_ROWS; ++row) {
            const uint16_t r = t[row].real;
            // At the resistances the bespoke points measured, the adjusted raw must be theirs: 500
            // ohms give 550 and a scale of 0.909. Rows in between are held to the ratio of true to
            // adjusted raw.
            if (r == 20 || r == 40 || r == 500 || r == 1000 || r == 1500 || r == 2000) {
                EXPECT_NEAR(t[row].adj_raw, 1.1f * r, 1e-3f * r);
                EXPECT_NEAR(t[row].adj_scale, 1 / 1.1f, 1e-4f);
            }
            EXPECT_FLOAT_EQ(t[row].adj_scale, r / t[row].adj_raw);
            EXPECT_EQ(t[row].raw, CALIB_FACTORY[k][row].raw);  // factory columns stay
        }
    }
    // Mode 3 now reads through the adjusted columns: 1100 adjusted ohms are 1000 true ones (to
    // within the little the factory rows' bracket makes it extrapolate).
    EXPECT_NEAR(calib_resistance(3, 1100.0f / 4, kNoRefs, 14.0f), 1000.0f, 2.5f);
    // Mode 2 must not notice the bespoke data: row 15 of the 14 V table still gives 1000 ohms.
    EXPECT_NEAR(calib_resistance(2, calib_table(16)[15].raw / 4, kNoRefs, battery_for(14.0f)),
                1000.0f, 0.05f);
}

TEST_F(CalibRecordTest, PointsAtOneVoltageAreReportedAndGiveNoSlope) {
    start_chip(std::vector<uint8_t>(EEPROM_CHIP_SIZE, 0));
    calib_set_voltage(1, 1100.0f, 11);  // point 0 is 11 V too
    calib_set_point(1, 3, 700.0f, 500);
    testing::internal::CaptureStdout();
    calib_write_eeprom();
    ASSERT_EQ(calib_load_bespoke(), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Only the tables below 11 V pick points 0 and 1; from 11 V on points 1 and 2 take over.
    int tables = 0;
    // Tables 0 to 3 stand for 10, 10.25, 10.5 and 10.75 V, so 4 tables times 7 rows make 28
    // messages.
    for (int k = 0; k < CALIB_TABLES; ++k)
        tables += 1000.0f + 25.0f * k < 1100.0f ? 1 : 0;
    EXPECT_EQ(count_of(printed, "Problem with bespoke tables, they have the same voltage\n"),
              CALIB_POINT_ROWS * tables);
    // Without a slope the lower point's reading stands: 500 ohms read as 500 at table 0.
    EXPECT_NEAR(calib_table(0)[10].adj_raw, 500.0f, 0.01f);
}

TEST_F(CalibRecordTest, BespokeRowsOfOneResistanceGiveNoSlope) {
    start_chip(std::vector<uint8_t>(EEPROM_CHIP_SIZE, 0));
    // Rows 3 and 4 of every point both measured at 500 ohms, reading 10 % high.
    for (int p = 0; p < CALIB_POINTS; ++p) {
        // Two rows at one resistance leave a span of 0 ohms to divide by.
        calib_set_point(p, 3, 550.0f, 500);
        calib_set_point(p, 4, 550.0f, 500);
    }
    testing::internal::CaptureStdout();
    calib_write_eeprom();
    ASSERT_EQ(calib_load_bespoke(), 1);
    testing::internal::GetCapturedStdout();
    // Between 500 and 1000 ohms the ratio found at 500 stands; a slope of 1 per ohm would
    // multiply the readings by hundreds.
    for (int k : {0, 44, 88}) {
        SCOPED_TRACE(k);
        const CalibRow* t = calib_table(k);
        for (int row = 0; row < CALIB_ROWS; ++row) {
            // Leaves rows 10 to 14, 500 to 900 ohms, where the ratio at 500 must hold unchanged.
            if (t[row].real < 500 || t[row].real >= 1000) continue;
            const float ratio = 550.0f / CALIB_FACTORY[k][10].raw;  // row 10 is 500 ohms
            EXPECT_NEAR(t[row].adj_raw, ratio * t[row].raw, 1e-3f * t[row].raw);
        }
    }
}

TEST(CalibIndexes, OutOfRangeIsReportedAndAnswered9999) {
    calib_reset();
    float raw = 0, scale = 0, hundredths = 0;
    uint16_t real = 0, volts = 0;
    testing::internal::CaptureStdout();
    // Each call is one step outside: points run 0 to 3 and rows 0 to 6.
    calib_set_point(4, 0, 1.0f, 1);
    calib_get_point(0, 7, &raw, &real, &scale);
    calib_set_voltage(-1, 1.0f, 1);
    calib_get_voltage(4, &hundredths, &volts, &scale);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The shorter message is not contained in the longer one, so the two counts stay apart.
    EXPECT_EQ(count_of(printed, "IO Calib: Bad table index for resistance data or voltage data!\n"),
              2);
    EXPECT_EQ(count_of(printed, "IO Calib: Bad table index for voltage data!\n"), 2);
    EXPECT_EQ(raw, 9999.0f);
    EXPECT_EQ(real, 9999);
    EXPECT_EQ(hundredths, 9999.0f);
    EXPECT_EQ(volts, 9999);
    EXPECT_EQ(scale, 1.0f);
}

}  // namespace
