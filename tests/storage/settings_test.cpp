#include "storage/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/layers.h"
#include "display/lcd.h"
#include "live/live.h"
#include "os/root.h"
#include "os/timer.h"
#include "platform/buzzer.h"
#include "storage/settings_record.h"
#include "storage/settings_store.h"
#include "storage/settings_store_ops.h"
#include "tests/display/display_fixture.h"
#include "tests/support/test_support.h"
#include "ui/page.h"

namespace {

// The backlights are seen through their PWM duty cycles in the device root: 680000 ns is the
// full period of level 255; 170680 is level 64, 21352 level 8 and 2720 level 1.
std::string g_root;
std::string panel_duty() {
    return read_file(g_root + "/sys/class/pwm/pwmchip0/pwm4/duty_cycle");
}
std::string key_duty() {
    return read_file(g_root + "/sys/class/pwm/pwmchip0/pwm1/duty_cycle");
}

int g_draws = 0;
void count_draw() {
    ++g_draws;
}

using Bytes = std::vector<uint8_t>;

// The checksum covers the bytes after the first four, which hold the checksum itself, so sealing
// has to be the last change made to a record. A field altered afterwards makes the record count as
// damaged.
void seal(SettingsRecord& r) {
    r.crc = crc16_xmodem(reinterpret_cast<const uint8_t*>(&r) + 4, SETTINGS_RECORD_SIZE - 4);
}

// The record as the settings module last wrote it into the store.
SettingsRecord written() {
    SettingsRecord r{};
    EXPECT_TRUE(settings_store_read(0, &r, sizeof r));
    return r;
}

// Checks the stored record against its own body and against the module's values for the last
// write-out. It holds even while plain stores are waiting in memory, because settings_crc() and
// settings_sequence() move with a write-out and not with a store. The literal 172 is the 176-byte
// record less its four checksum bytes, so a change of the record's size has to be made here too.
void expect_written_is_current() {
    const SettingsRecord r = written();
    EXPECT_EQ(r.crc, crc16_xmodem(reinterpret_cast<const uint8_t*>(&r) + 4, 172));
    EXPECT_EQ(r.sequence, settings_sequence());
    EXPECT_EQ(r.crc, settings_crc());
}

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The lights, the buzzer, the texts and the pages follow the record as at start-up.
        layers_connect();
        root_set(dir_.path().c_str());
        make_dirs(dir_.at("app/data/config"));
        primary_ = dir_.at("app/data/config/") + program_invocation_short_name + "-eeprom.dat";
        g_root = dir_.path();
        for (int channel : {0, 1, 4}) {
            const std::string pwm = dir_.at("sys/class/pwm/pwmchip0/pwm") + std::to_string(channel);
            for (const char* leaf : {"period", "enable", "duty_cycle"})
                write_file(pwm + "/" + leaf, "");
        }
        // Levels the tests never use, so that the backlight's cache of the last level written
        // lets every later level through to this root.
        lcd_set_backlight(2);
        lcd_set_aux_backlight(3);
        timer_init(20);
        page_manager_init(100, 100, 50);
        for (int32_t page : {PAGE_SETTINGS_MENU, PAGE_UNITS, PAGE_GAUGES_1}) {
            page_register(page, nullptr, count_draw, nullptr, nullptr);
        }
        g_draws = 0;
        live_init();
        buzzer_mute(false);
        buzzer_off();
    }
    void TearDown() override {
        settings_store_close();
        root_set(nullptr);
    }

    // Starts the store from the given file contents (none: no file) and applies the record.
    void start(const std::optional<Bytes>& file) {
        // Closing first keeps the running store from writing over the new file later. Both the
        // primary and its backup are removed, or a record from an earlier start could be picked up
        // in place of a missing or damaged one.
        settings_store_close();
        std::remove(primary_.c_str());
        std::remove((primary_ + ".old").c_str());
        if (file) write_file(primary_, *file);
        settings_store_open();
        settings_apply();
    }
    void start_with(SettingsRecord r) {
        // The record is a copy, so the caller's base keeps its own checksum and can be varied
        // again for the next case. The file behind the record is filled with 0xFF.
        seal(r);
        Bytes file(SETTINGS_STORE_SIZE, 0xFF);
        std::memcpy(file.data(), &r, sizeof r);
        start(file);
    }
    // A valid record holding the defaults, as a base for variations.
    SettingsRecord defaults() {
        // This is a real start without a file, so it also leaves the store open and the defaults
        // applied. The record it returns already carries sequence 8 from the restore.
        start(std::nullopt);
        return written();
    }

    TempDir dir_;
    std::string primary_;
};

// Independent reference for the module's CRC: initial value 0, polynomial 0x1021, highest bit
// first, no final inversion. For the single byte 0x01 the register starts at 0x0100, seven shifts
// bring it to 0x8000, and the eighth pushes the top bit out and leaves 0x1021.
uint16_t crc_bitwise(const Bytes& data) {
    uint16_t crc = 0;
    for (uint8_t byte : data) {
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

TEST(Crc16, MatchesXmodem) {
    const std::string digits = "123456789";
    EXPECT_EQ(crc16_xmodem(digits.data(), digits.size()), 0x31C3);
    EXPECT_EQ(crc16_xmodem("A", 1), 0x58E5);
    EXPECT_EQ(crc16_xmodem(nullptr, 0), 0);
    // With an initial value of 0, a body of zeros has checksum 0, so a record of zeros would pass
    // a plain checksum comparison. The zero primary in the backup test covers how such a record is
    // refused.
    const Bytes zero_body(172, 0);
    EXPECT_EQ(crc16_xmodem(zero_body.data(), zero_body.size()), 0);

    // The fixed seed makes a failure repeatable. Length 172 is the one the record's checksum runs
    // over.
    std::mt19937 random(7);
    for (size_t length : {1u, 2u, 172u, 1000u}) {
        Bytes data(length);
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(random());
        EXPECT_EQ(crc16_xmodem(data.data(), data.size()), crc_bitwise(data)) << length;
    }
}

TEST_F(SettingsTest, AFreshDeviceStartsWithTheDefaults) {
    // The page is drawn once beforehand and the count pinned at 1, so the 2 further down shows
    // that applying the record asked for a redraw.
    page_show(PAGE_GAUGES_1);
    page_frame_step();
    ASSERT_EQ(g_draws, 1);
    start(std::nullopt);
    EXPECT_EQ(settings_language(), 0u);
    EXPECT_EQ(settings_backlight_level(), 9u);
    EXPECT_EQ(settings_key_backlight_level(), 0u);
    EXPECT_EQ(panel_duty(), "680000");
    // Key level 0 still gives a 2720 ns pulse, so the lowest step is dim and not dark.
    EXPECT_EQ(key_duty(), "2720");
    EXPECT_EQ(settings_key_beep_off(), 0u);
    const uint8_t us_units[] = {settings_unit_pressure(), settings_unit_temperature(),
                                settings_unit_volume(),   settings_unit_distance(),
                                settings_unit_flow(),     settings_unit_economy(),
                                settings_unit_speed(),    settings_unit_system()};
    EXPECT_EQ(Bytes(std::begin(us_units), std::end(us_units)), (Bytes{1, 1, 1, 1, 1, 2, 1, 0}));
    EXPECT_EQ(settings_unit_depth(), 0);
    EXPECT_EQ(settings_start_page(), PAGE_GAUGES_1);
    EXPECT_EQ(settings_engine_position(), 0);
    EXPECT_EQ(settings_n2k_system_instance(), 255);
    EXPECT_EQ(settings_n2k_device_instance(), 255);
    EXPECT_EQ(settings_economy_sample_period(), 2u);
    for (uint32_t slot = 0; slot < 5; ++slot)
        EXPECT_EQ(settings_economy_history(slot), -1.0f);
    EXPECT_EQ(settings_distance_log(), 0.0f);
    // An erased sequence restarts at 0; the restore writes out seven unit changes, then the
    // start page and engine position.
    EXPECT_EQ(settings_sequence(), 8u);
    expect_written_is_current();
    EXPECT_TRUE(buzzer_is_on());  // the restore's beep
    page_frame_step();            // the apply asked for a full redraw
    EXPECT_EQ(g_draws, 2);

    // The file is read only after the close, and the size assertion keeps the memcpy below from
    // running past a short file.
    settings_store_close();
    const std::string file = read_file(primary_);
    ASSERT_EQ(file.size(), SETTINGS_STORE_SIZE);
    SettingsRecord on_flash{};
    std::memcpy(&on_flash, file.data(), sizeof on_flash);
    EXPECT_EQ(on_flash.sequence, 8u);
}

// The network instances sit in bytes 174 and 175, the last two of the record, while the damage
// stays within the first 172. So 3 and 42 must come through although the checksum no longer
// matches, while language, economy unit and backlight fall back to the defaults.
TEST_F(SettingsTest, ADamagedRecordGivesTheDefaultsAndKeepsTheNetworkInstances) {
    SettingsRecord good = defaults();
    good.language = 4;
    good.n2k_system_instance = 3;
    good.n2k_device_instance = 42;
    seal(good);
    std::mt19937 random(11);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    // Bytes 0 to 3 hold the checksum. Setting byte 3 leaves the low 16 bits correct, so a
    // comparison of just those bits would accept the record. The flipped bit in byte 20 lies in
    // the body and gives an ordinary mismatch.
    const Case cases[] = {
        {"one flipped bit", [](Bytes& f) { f[20] ^= 0x10; }},
        {"crc high half set", [](Bytes& f) { f[3] = 0x01; }},
        {"all 0xFF", [](Bytes& f) { std::fill(f.begin(), f.begin() + 172, 0xFF); }},
        {"random bytes",
         [&random](Bytes& f) {
             for (size_t i = 0; i < 172; ++i)
                 f[i] = static_cast<uint8_t>(random());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file(SETTINGS_STORE_SIZE, 0xFF);
        std::memcpy(file.data(), &good, sizeof good);
        c.damage(file);
        start(file);
        EXPECT_EQ(settings_language(), 0u);
        EXPECT_EQ(settings_unit_economy(), 2);
        EXPECT_EQ(settings_backlight_level(), 9u);
        EXPECT_EQ(settings_n2k_system_instance(), file[174]);
        EXPECT_EQ(settings_n2k_device_instance(), file[175]);
        expect_written_is_current();
    }
}

TEST_F(SettingsTest, ADamagedPrimaryFallsBackToTheBackupsRecord) {
    // Language 4 and backlight level 4 mark the good record, so either value shows that it was
    // loaded. Language 0 with level 9 means that neither copy was usable.
    SettingsRecord good = defaults();
    good.language = 4;
    good.backlight_level = 4;
    seal(good);
    Bytes good_file(SETTINGS_STORE_SIZE, 0xFF);
    std::memcpy(good_file.data(), &good, sizeof good);
    Bytes bad_crc = good_file;
    bad_crc[20] ^= 0x10;
    const Bytes zeros(SETTINGS_STORE_SIZE, 0);
    struct Case {
        const char* name;
        Bytes primary;
        std::optional<Bytes> backup;
        uint32_t language;  // 0: the defaults
    };
    const Case cases[] = {
        {"good primary", good_file, bad_crc, 4},
        {"zero primary, good backup", zeros, good_file, 4},
        {"zero primary, no backup", zeros, std::nullopt, 0},
        {"bad crc, good backup", bad_crc, good_file, 4},
        {"both bad", bad_crc, zeros, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // start() does not fit here: it deletes the backup, and these cases need one placed beside
        // the primary before the store opens.
        settings_store_close();
        std::remove((primary_ + ".old").c_str());
        write_file(primary_, c.primary);
        if (c.backup) write_file(primary_ + ".old", *c.backup);
        settings_store_open();
        settings_apply();
        EXPECT_EQ(settings_language(), c.language);
        EXPECT_EQ(settings_backlight_level(), c.language == 4 ? 4u : 9u);
        EXPECT_EQ(panel_duty(), c.language == 4 ? "170680" : "680000");
        settings_store_close();
        // A good record is on flash afterwards, and a good backup was not replaced by the
        // damaged primary.
        SettingsRecord on_flash{};
        std::memcpy(&on_flash, read_file(primary_).data(), sizeof on_flash);
        EXPECT_EQ(on_flash.language, c.language);
        // An absent backup compares unequal to good_file, so this runs just for the two cases that
        // recovered from the backup.
        if (c.language == 4 && c.backup == good_file) {
            EXPECT_EQ(read_file(primary_ + ".old"),
                      std::string(good_file.begin(), good_file.end()));
        }
    }
}

// A reset carries on from the stored sequence unless that is erased or above 500000. From 1234 the
// seven unit write-outs give 1241, although the base already holds the default units, and a start
// page other than the default makes it 1242. The stored 500001 restarts at 1000 and ends at 1007.
TEST_F(SettingsTest, RestoringDefaultsContinuesTheSequence) {
    struct Case {
        uint32_t stored;
        uint8_t start_page;
        uint32_t after;
    };
    const Case cases[] = {
        {0xFFFFFFFF, 21, 7},  // erased: restarts at 0, then seven unit write-outs
        {500001, 21, 1007},   // runaway: restarts at 1000
        {500000, 21, 500007}, {1234, 21, 1241},
        {1234, 25, 1242},  // the start page change is one more write-out
    };
    SettingsRecord base = defaults();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        base.sequence = c.stored;
        base.start_page = c.start_page;
        start_with(base);
        // These records are valid and their levels in range, so loading them writes nothing out,
        // and even the erased sequence is kept until the reset.
        EXPECT_EQ(settings_sequence(), c.stored);
        settings_reset_defaults();
        EXPECT_EQ(settings_sequence(), c.after);
        EXPECT_EQ(settings_start_page(), PAGE_GAUGES_1);
        expect_written_is_current();
    }
}

// The store's writes and those made while its writer was held, as the store reports them.
std::atomic<int> g_writes{0};
std::atomic<int> g_held_writes{0};
void count_write(bool held) {
    ++g_writes;
    g_held_writes += held ? 1 : 0;
}

// The defaults and a trip reset are several write-outs each: all of them reach the store while
// its writer is held, so that no generation, and no power cut, takes half of the change. A
// plain change is not held back.
TEST_F(SettingsTest, TheDefaultsAndATripResetReachTheStoreAsOneChange) {
    start_with(defaults());
    const float distance = 100.5f, fuel = 10.0f;
    live_set_float(LIVE_DISTANCE_LOG, 0, &distance);
    live_set_float(LIVE_FUEL_USED, 0, &fuel);
    live_set_float(LIVE_FUEL_USED, 1, &fuel);
    const struct {
        const char* name;
        std::function<void()> change;
        bool held;
    } cases[] = {
        {"the defaults", [] { settings_reset_defaults(); }, true},
        {"a trip reset", [] { EXPECT_TRUE(settings_reset_trip(2)); }, true},
        {"a unit", [] { settings_set_unit_temperature(0); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_writes = 0;
        g_held_writes = 0;
        settings_store_set_write_observer(count_write);
        c.change();
        settings_store_set_write_observer(nullptr);
        ASSERT_GT(g_writes, 0);
        EXPECT_EQ(g_held_writes, c.held ? g_writes.load() : 0);
    }
}

// The record is sealed with a correct checksum, so this covers the handling of single bad fields
// and not the fallback to a full set of defaults.
TEST_F(SettingsTest, OutOfRangeStoredValuesAreCorrectedWhereUsed) {
    SettingsRecord r = defaults();
    r.sequence = 100;
    r.language = 7;
    r.backlight_level = 12;
    r.key_backlight_level = 200;
    r.key_beep_off = 7;
    r.start_page = 29;
    r.n2k_system_instance = 0x1F;
    r.economy_next_slot = 9;
    r.economy_sample_period = 0;
    start_with(r);

    EXPECT_EQ(settings_language(), 7u);  // used as stored
    EXPECT_EQ(settings_backlight_level(), 9u);
    EXPECT_EQ(settings_key_backlight_level(), 9u);
    EXPECT_EQ(panel_duty(), "680000");
    EXPECT_EQ(key_duty(), "680000");
    EXPECT_EQ(written().backlight_level, 9u);  // both levels written back, one write-out each
    EXPECT_EQ(written().key_backlight_level, 9u);
    // Starting from 100, the two corrected levels account for both write-outs. The invalid start
    // page reads as PAGE_GAUGES_1 without causing one.
    EXPECT_EQ(settings_sequence(), 102u);
    EXPECT_EQ(settings_start_page(), PAGE_GAUGES_1);
    // A loaded instance is returned as stored, even though the setter refuses a value such as 16.
    EXPECT_EQ(settings_n2k_system_instance(), 0x1F);
    // The stored 7 counts as set, so one toggle gives 0 and not another nonzero value such as 6.
    settings_toggle_key_beep_off();
    EXPECT_EQ(settings_key_beep_off(), 0u);

    // A slot index beyond the history wraps instead of writing past it.
    const float economy = 3.5f;
    // A valid live value has to exist first, because a sample without one is skipped.
    live_set_float(LIVE_FUEL_ECONOMY, 0, &economy);
    settings_economy_sample();
    EXPECT_EQ(settings_economy_history(0), 3.5f);
    EXPECT_EQ(settings_economy_last_slot(), 0u);
    EXPECT_EQ(settings_economy_next_slot(), 1u);
    // Slot 5 lies past the five-slot history and reads as 0, unlike an unused slot after a
    // restore, which reads as -1.
    EXPECT_EQ(settings_economy_history(5), 0.0f);
    expect_written_is_current();
}

// The derived values smooth the speed of the engine the loaded record stands for, also when
// the record, not a setter, brought the position.
TEST_F(SettingsTest, TheSmoothedEngineSpeedFollowsTheLoadedEnginePosition) {
    SettingsRecord r = defaults();
    for (const uint8_t position : {2, 1}) {
        SCOPED_TRACE(position);
        r.engine_position = position;
        start_with(r);
        const float speed = 2400.0f;
        ASSERT_TRUE(
            live_set(LIVE_ENGINE_SPEED, position, &speed, LIVE_TYPE_FLOAT, LIVE_STATUS_STANDARD));
        live_derive_smoothed_engine_speed();
        LiveRecord smoothed{};
        ASSERT_TRUE(live_get(&smoothed, LIVE_ENGINE_SPEED_SMOOTHED, position));
        EXPECT_TRUE(live_is_valid(smoothed));
        EXPECT_FLOAT_EQ(live_value_as_float(smoothed), 2400.0f);
    }
}

// Each case states whether its change must raise the sequence by exactly one. The cases run in
// order on shared state: the plain stores leave fields waiting in memory, the force commit writes
// them out, and the last case finds nothing left. Reordering them changes what they expect.
TEST_F(SettingsTest, EachSetterFollowsItsWriteOutRule) {
    start(std::nullopt);
    settings_force_commit();  // the load left the dirty byte set; nothing is new
    struct Case {
        const char* name;
        std::function<void()> change;
        bool written_out;
        std::function<bool()> holds;
    };
    const Case cases[] = {
        {"language unchanged", [] { settings_set_language(0); }, false, [] { return true; }},
        {"language", [] { settings_set_language(3); }, true,
         [] { return settings_language() == 3; }},
        {"backlight at its level",
         [] {
             // The panel is dimmed directly, while the record still says 9. Setting 9 again has to
             // bring the panel back to full, but causes no write-out because the record does not
             // change.
             lcd_set_backlight(64);
             settings_set_backlight_level(9);
         },
         false, [] { return panel_duty() == "680000"; }},
        {"backlight", [] { settings_set_backlight_level(4); }, true,
         [] { return panel_duty() == "170680" && settings_backlight_level() == 4; }},
        {"backlight above 9", [] { settings_set_backlight_level(12); }, true,
         [] { return panel_duty() == "680000" && settings_backlight_level() == 9; }},
        {"key illumination", [] { settings_set_key_backlight_level(3); }, true,
         [] { return key_duty() == "21352" && settings_key_backlight_level() == 3; }},
        {"key beep", [] { settings_toggle_key_beep_off(); }, true,
         [] { return settings_key_beep_off() == 1; }},
        {"distance log", [] { settings_set_distance_log(12.5f); }, true,
         [] { return settings_distance_log() == 12.5f; }},
        {"engine position", [] { settings_set_engine_position(1); }, true,
         [] { return settings_engine_position() == 1; }},
        {"system instance 16", [] { settings_set_n2k_system_instance(16); }, false,
         [] { return settings_n2k_system_instance() == 255; }},
        {"system instance", [] { settings_set_n2k_system_instance(5); }, true,
         [] { return settings_n2k_system_instance() == 5; }},
        {"device instance", [] { settings_set_n2k_device_instance(7); }, true,
         [] { return settings_n2k_device_instance() == 7; }},
        {"unit", [] { settings_set_unit_pressure(2); }, true,
         [] { return settings_unit_pressure() == 2; }},
        {"plain stores",
         [] {
             // These setters change memory without marking the record dirty, which is why the
             // stored start page is still the old one afterwards. Index 4 is one past the fuel
             // array, and reading it back gives 0.
             settings_set_trip1_time(10.0f);
             settings_set_trip2_time(20.0f);
             settings_set_fuel_used(1, 3.5f);
             settings_set_steering_assist(2, 3);
             settings_set_start_page(PAGE_GAUGES_4);
             settings_set_unit_system(2);
             settings_set_fuel_used(4, 1.0f);  // outside the array: ignored
             settings_commit();                // finds nothing dirty
         },
         false,
         [] {
             return settings_fuel_used(1) == 3.5f && settings_steering_assist(2) == 3 &&
                    settings_start_page() == PAGE_GAUGES_4 && settings_fuel_used(4) == 0.0f &&
                    written().start_page == PAGE_GAUGES_1;
         }},
        {"force commit", [] { settings_force_commit(); }, true,
         [] {
             // A forced commit does not go by the dirty mark, so it picks up what the plain stores
             // left behind. It still writes nothing when the contents are unchanged, as the next
             // case shows.
             const SettingsRecord w = written();
             return w.trip1_time == 10.0f && w.trip2_time == 20.0f && w.fuel_used[1] == 3.5f &&
                    w.steering_assist[2] == 3 && w.start_page == PAGE_GAUGES_4 &&
                    w.unit_system == 2;
         }},
        {"force commit, nothing new", [] { settings_force_commit(); }, false, [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t before = settings_sequence();
        c.change();
        EXPECT_EQ(settings_sequence(), before + (c.written_out ? 1 : 0));
        EXPECT_TRUE(c.holds());
        expect_written_is_current();
    }
}

TEST_F(SettingsTest, ACommitWithoutChangeLeavesTheStoreUntouched) {
    start(std::nullopt);
    settings_store_close();  // everything so far is in the file
    settings_store_open();
    struct stat before {};
    ASSERT_EQ(stat(primary_.c_str(), &before), 0);
    const uint32_t sequence = settings_sequence();
    // Three requests that change nothing: a forced commit, an ordinary one, and a setter given the
    // value already held.
    settings_force_commit();
    settings_commit();
    settings_set_language(settings_language());
    // Closing brings the file up to date, so a write-out made by mistake would show by the time of
    // the second stat.
    settings_store_close();
    struct stat after {};
    ASSERT_EQ(stat(primary_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // a write-out would have made a new primary
    EXPECT_EQ(settings_sequence(), sequence);
}

// The nautical preset changes distance, economy, speed and system, and leaves pressure,
// temperature, volume and flow as they were. Its economy value depends on the units it builds on:
// 3 after U.S., 5 after Metric, 4 after Imperial. Applied twice after Metric it must give 5 again,
// so the second run must not lose that dependence.
TEST_F(SettingsTest, UnitPresetsSetTheirGroupAndGoBack) {
    struct Case {
        const char* name;
        std::vector<uint32_t> presets;
        Bytes units;  // pressure, temperature, volume, distance, flow, economy, speed, system
    };
    const Case cases[] = {
        {"U.S.", {SETTINGS_UNITS_US}, {1, 1, 1, 1, 1, 2, 1, 0}},
        {"Metric", {SETTINGS_UNITS_METRIC}, {0, 0, 0, 2, 0, 0, 2, 1}},
        {"Imperial", {SETTINGS_UNITS_IMPERIAL}, {1, 0, 2, 1, 2, 1, 1, 2}},
        {"Nautical after U.S.",
         {SETTINGS_UNITS_US, SETTINGS_UNITS_NAUTICAL},
         {1, 1, 1, 0, 1, 3, 0, 3}},
        {"Nautical after Metric",
         {SETTINGS_UNITS_METRIC, SETTINGS_UNITS_NAUTICAL},
         {0, 0, 0, 0, 0, 5, 0, 3}},
        {"Nautical after Imperial",
         {SETTINGS_UNITS_IMPERIAL, SETTINGS_UNITS_NAUTICAL},
         {1, 0, 2, 0, 2, 4, 0, 3}},
        {"Nautical twice",
         {SETTINGS_UNITS_METRIC, SETTINGS_UNITS_NAUTICAL, SETTINGS_UNITS_NAUTICAL},
         {0, 0, 0, 0, 0, 5, 0, 3}},
        {"unknown preset", {SETTINGS_UNITS_METRIC, 4}, {0, 0, 0, 2, 0, 0, 2, 1}},
    };
    SettingsRecord base = defaults();
    // These three are set to 1 so that a preset clearing one of them would show. The sum of 3
    // checked below means that they were left alone.
    base.unit_depth = 1;
    base.unit_kind15 = 1;
    base.unit_kind16 = 1;
    start_with(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_apply_unit_system(SETTINGS_UNITS_IMPERIAL);  // something to change from
        for (uint32_t preset : c.presets) {
            // Showing the menu and then the units page gives the page history somewhere to go back
            // to. A known preset returns to the menu, while an unknown one stays on the units page
            // and leaves the units unchanged.
            page_show(PAGE_SETTINGS_MENU);
            page_show(PAGE_UNITS);
            const bool known = preset < 4;
            EXPECT_EQ(settings_apply_unit_system(preset), known);
            EXPECT_EQ(page_current_id(), known ? PAGE_SETTINGS_MENU : PAGE_UNITS);
        }
        const Bytes units = {settings_unit_pressure(), settings_unit_temperature(),
                             settings_unit_volume(),   settings_unit_distance(),
                             settings_unit_flow(),     settings_unit_economy(),
                             settings_unit_speed(),    settings_unit_system()};
        EXPECT_EQ(units, c.units);
        EXPECT_EQ(written().unit_system, c.units[7]);  // the force commit wrote it out
        EXPECT_EQ(settings_unit_depth() + settings_unit_kind15() + settings_unit_kind16(), 3);
        expect_written_is_current();
    }
}

// Drives the software timers in 10 ms ticks, with live fuel economy set to the elapsed
// seconds for as long as feed says.
void run_seconds(int seconds, int& tick, bool feed) {
    // The caller owns tick, so time continues where the previous call stopped. The live value is
    // set before timer_tick() and uses tick + 1, the tick about to run: at tick 99 it is 1.00,
    // which is what a sample taken at one second sees.
    for (int end = tick + seconds * 100; tick < end; ++tick) {
        if (feed) {
            const float elapsed = static_cast<float>(tick + 1) / 100.0f;
            live_set_float(LIVE_FUEL_ECONOMY, 0, &elapsed);
        }
        timer_tick();
    }
}

TEST_F(SettingsTest, EconomySamplesFillTheHistoryAndWrap) {
    start(std::nullopt);
    settings_start_economy_timer();
    int tick = 0;
    run_seconds(10, tick, true);  // samples at 1, 3, 5, 7 and 9 s
    for (uint32_t slot = 0; slot < 5; ++slot) {
        // With the default period of 2, samples come every two seconds beginning at one second.
        // Slot 3, for example, was filled at 7 s and holds 1 + 2 * 3 = 7.
        EXPECT_FLOAT_EQ(settings_economy_history(slot), 1.0f + 2.0f * slot) << slot;
    }
    // After slot 4 is filled the next slot stands at 5, one past the end. It wraps to 0 when the
    // following sample is taken.
    EXPECT_EQ(settings_economy_next_slot(), 5u);
    EXPECT_EQ(settings_economy_last_slot(), 4u);
    run_seconds(1, tick, true);  // the sixth sample wraps to slot 0
    EXPECT_FLOAT_EQ(settings_economy_history(0), 11.0f);
    EXPECT_EQ(settings_economy_last_slot(), 0u);
    EXPECT_EQ(settings_economy_next_slot(), 1u);
    expect_written_is_current();

    run_seconds(6, tick, false);  // the live value ages out
    // The baselines are read after the value has aged out, because samples may still be taken
    // while it remains valid.
    const uint32_t next = settings_economy_next_slot();
    const uint32_t sequence = settings_sequence();
    run_seconds(20, tick, false);  // no valid value: no samples
    EXPECT_EQ(settings_economy_next_slot(), next);
    EXPECT_EQ(settings_sequence(), sequence);
}

// The stored start page is still the old one after 59 s and the new one at 60 s, so the periodic
// write-out falls within the last second. Neither setter used here writes out by itself.
TEST_F(SettingsTest, PlainStoresReachTheStoreWithinAMinute) {
    start(std::nullopt);
    settings_set_start_page(PAGE_GAUGES_8);
    settings_set_fuel_used(0, 2.0f);
    int tick = 0;
    run_seconds(59, tick, false);
    EXPECT_EQ(written().start_page, PAGE_GAUGES_1);
    run_seconds(1, tick, false);
    EXPECT_EQ(written().start_page, PAGE_GAUGES_8);
    EXPECT_EQ(written().fuel_used[0], 2.0f);
}

TEST_F(SettingsTest, ATripResetTakesItsBasesFromTheLiveTotals) {
    start(std::nullopt);
    const float distance = 100.5f, fuel0 = 10.0f, fuel1 = 20.0f, fuel2 = 30.0f;
    live_set_float(LIVE_DISTANCE_LOG, 0, &distance);
    live_set_float(LIVE_FUEL_USED, 0, &fuel0);
    live_set_float(LIVE_FUEL_USED, 1, &fuel1);
    live_set_float(LIVE_FUEL_USED, 2, &fuel2);
    settings_set_trip1_time(50.0f);
    settings_set_trip2_time(70.0f);
    const uint32_t sequence = settings_sequence();

    EXPECT_TRUE(settings_reset_trip(1));
    EXPECT_EQ(settings_trip1_time(), 0.0f);
    EXPECT_EQ(settings_trip1_distance_base(), 100.5f);
    EXPECT_EQ(settings_trip1_fuel_base(0), 10.0f);
    EXPECT_EQ(settings_trip1_fuel_base(1), 20.0f);
    EXPECT_EQ(settings_trip1_fuel_base(2), 30.0f);  // every engine, as the trip page counts them
    EXPECT_EQ(settings_trip1_fuel_base(3), 0.0f);
    EXPECT_EQ(settings_trip2_time(), 70.0f);
    EXPECT_EQ(settings_trip2_distance_base(), 0.0f);
    EXPECT_EQ(settings_sequence(), sequence + 3);
    EXPECT_EQ(written().trip1_time, 0.0f);

    EXPECT_FALSE(settings_reset_trip(3));
    EXPECT_EQ(settings_sequence(), sequence + 3);
}

TEST_F(SettingsTest, ATripResetCopiesLiveTotalsThatAgedOut) {
    SettingsRecord r = defaults();
    r.trip2_fuel_base[2] = 5.0f;
    r.trip2_fuel_base[3] = 6.0f;
    start_with(r);
    const float distance = 42.0f, fuel0 = 3.0f, fuel1 = 4.0f, fuel3 = 7.0f;
    live_set_float(LIVE_DISTANCE_LOG, 0, &distance);
    live_set_float(LIVE_FUEL_USED, 0, &fuel0);
    live_set_float(LIVE_FUEL_USED, 1, &fuel1);
    live_set_float(LIVE_FUEL_USED, 3, &fuel3);
    for (int step = 0; step < 10; ++step)
        live_age();
    LiveRecord aged{};
    ASSERT_TRUE(live_get(&aged, LIVE_DISTANCE_LOG, 0));
    ASSERT_FALSE(live_is_valid(aged));

    EXPECT_TRUE(settings_reset_trip(2));
    EXPECT_EQ(written().trip2_distance_base, 42.0f);
    EXPECT_EQ(written().trip2_fuel_base[0], 3.0f);
    EXPECT_EQ(written().trip2_fuel_base[1], 4.0f);
    EXPECT_EQ(written().trip2_fuel_base[2], 0.0f);  // engine 2 never reported: none used
    EXPECT_EQ(written().trip2_fuel_base[3], 7.0f);
}

// Each setter thread has its own fields, so their final values are known whatever the
// interleaving, while the main thread forces commits in between. A record written half-changed
// would show as a checksum mismatch.
TEST_F(SettingsTest, ConcurrentSettersLeaveTheStoredRecordWhole) {
    start(std::nullopt);
    constexpr int kRounds = 2000;
    std::thread trip([] {
        for (int i = 0; i < kRounds; ++i) {
            settings_set_fuel_used(static_cast<uint32_t>(i % 4), static_cast<float>(i));
            settings_set_distance_log(static_cast<float>(i));
        }
    });
    std::thread network([] {
        for (int i = 0; i < kRounds; ++i) {
            // The cast wraps at 256, so the last round stores 207, which is 1999 modulo 256.
            settings_set_n2k_device_instance(static_cast<uint8_t>(i));
            settings_set_backlight_level(static_cast<uint32_t>(i % 10));
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        settings_force_commit();
        EXPECT_LE(settings_backlight_level(), 9u);
    }
    trip.join();
    network.join();
    // With both threads joined, this writes out plain stores that may still be waiting, such as
    // the last fuel_used values.
    settings_force_commit();
    SettingsRecord memory{};
    // The lock spans the store read and the getters, so the copy and the values compared with it
    // belong to the same moment.
    settings_lock();
    memory = written();
    EXPECT_EQ(memory.distance_log, settings_distance_log());
    EXPECT_EQ(memory.n2k_device_instance, settings_n2k_device_instance());
    settings_unlock();
    EXPECT_EQ(memory.distance_log, static_cast<float>(kRounds - 1));
    expect_written_is_current();
}

// Waits for an event of another thread, generously: a loaded machine is slow.
bool eventually_true(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The network's brightness command on the stack's input thread, with the panel light's write
// held (as a slow sysfs holds it): the main loop reads the record every frame, and it must not
// wait for the light. The record reads and writes on this thread stand for the main loop; the
// new step is in the record, and in the store, before the light is written.
TEST_F(SettingsTest, ASlowLightWriteLeavesTheRecordFree) {
    start(std::nullopt);
    WriteRecorder panel(g_root + "/sys/class/pwm/pwmchip0/pwm4/duty_cycle", true);
    const uint32_t before = settings_sequence();
    std::thread network([] { settings_set_backlight_level(4); });
    const bool held = eventually_true([] { return fifo_open_waiting(getpid()); });
    if (!held && !thread_waits_are_named(getpid())) {
        panel.let_through();
        network.join();
        GTEST_SKIP() << "the kernel does not name where threads wait";
    }
    // Bounded, so that a record locked across the write fails the test instead of hanging it.
    std::atomic<bool> done{false};
    uint32_t step = 0, sequence = 0;
    uint8_t volume = 0;
    std::thread main_loop([&] {
        volume = settings_unit_volume();
        step = settings_backlight_level();
        settings_set_engine_position(1);
        sequence = settings_sequence();
        done = true;
    });
    const bool record_free = eventually_true([&] { return done.load(); });
    panel.let_through();
    network.join();
    main_loop.join();
    EXPECT_TRUE(held);
    EXPECT_TRUE(record_free) << "the record stayed locked while the light was written";
    EXPECT_EQ(volume, 1);
    EXPECT_EQ(step, 4u);
    EXPECT_EQ(sequence, before + 2);
    EXPECT_EQ(panel.take(), "170680");
}

// Brightness changes from the network and the pages at once: the record is decided under its
// lock and the light written after, yet the light ends at the record's step.
TEST_F(SettingsTest, ConcurrentBrightnessChangesLeaveTheLightsAtTheRecordsSteps) {
    start(std::nullopt);
    constexpr int kRounds = 1000;
    // Neither thread ends on the steps the lights start at (panel 9, keys 0).
    std::thread network([] {
        for (int i = 0; i < kRounds; ++i) {
            settings_set_backlight_level(static_cast<uint32_t>(i % 5));
            settings_set_key_backlight_level(static_cast<uint32_t>((i + 1) % 3));
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        settings_set_backlight_level(static_cast<uint32_t>(5 + i % 4));
        settings_set_key_backlight_level(static_cast<uint32_t>(3 + i % 3));
    }
    network.join();
    // The duty of a step's level: its share of 10000 rounded up, of the 680000 ns period.
    auto duty = [](uint8_t level) {
        const auto share = static_cast<uint64_t>(std::ceil(level * 10000.0f / 255.0f));
        return std::to_string(680000u * share / 10000u);
    };
    EXPECT_EQ(panel_duty(), duty(LCD_PANEL_STEP_LEVEL[settings_backlight_level()]));
    EXPECT_EQ(key_duty(), duty(LCD_AUX_STEP_LEVEL[settings_key_backlight_level()]));
}

}  // namespace
