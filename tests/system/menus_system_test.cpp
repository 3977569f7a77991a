// The real display under "helmsim run", worked through its front keys: the settings menu held
// open from a gauge page, the language, units and factory settings as the store file keeps
// them, and mode selection on the twin boat, whose simulated throttle and steering units answer
// the commands on the bus.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "storage/crc16.h"
#include "storage/settings_record.h"
#include "tests/support/test_support.h"
#include "tests/system/system_support.h"

namespace {

constexpr uint16_t kTitleBar = 0x0128;
constexpr int kKeyBar = 24;
constexpr size_t kStoreSize = 32768;

SettingsRecord sealed(SettingsRecord r) {
    r.crc = crc16_xmodem(reinterpret_cast<const uint8_t*>(&r) + 4, sizeof r - 4);
    return r;
}

// The record a store that never saw a change would hold after the defaults, as a base for
// crafted files.
SettingsRecord us_defaults() {
    SettingsRecord r{};
    r.backlight_level = 9;
    for (float& e : r.economy_history)
        e = -1.0f;
    r.unit_pressure = r.unit_temperature = r.unit_volume = r.unit_distance = r.unit_flow = 1;
    r.unit_speed = 1;
    r.unit_economy = 2;
    r.economy_sample_period = 2;
    r.start_page = 21;
    r.n2k_system_instance = 255;
    r.n2k_device_instance = 255;
    return r;
}

// A display on a fresh device root (keypad panel), optionally with a store file of its own.
class Display {
  public:
    explicit Display(const std::string& boat, const SettingsRecord* stored = nullptr) {
        std::string out;
        EXPECT_EQ(run_program({helmsim(), "root", dir_.path()}, &out), 0) << out;
        if (stored != nullptr) write_store(*stored);
        run_ = std::make_unique<SimRun>(dir_.path(),
                                        std::vector<std::string>{"--boat", boat, "--no-ioboard"});
        EXPECT_TRUE(eventually([&] { return frames() > 30 && !settings_page(); }, 20000))
            << run_->output();
    }
    const std::string& root() const { return dir_.path(); }
    std::string output() { return run_->output(); }

    void write_store(const SettingsRecord& r) {
        std::vector<uint8_t> image(kStoreSize, 0xFF);
        std::memcpy(image.data(), &r, sizeof r);
        make_dirs(dir_.at("app/data/config"));
        write_file(store_path(), image);
    }
    std::string store_path() const { return dir_.at("app/data/config/helmdisplay-eeprom.dat"); }
    // The record the store file holds; false while it has none with a matching CRC.
    bool stored(SettingsRecord* out) const {
        const std::string image = read_file(store_path());
        if (image.size() != kStoreSize) return false;
        std::memcpy(out, image.data(), sizeof *out);
        return out->crc == sealed(*out).crc;
    }

    uint32_t frames() {
        PanelSnapshot s;
        return read_panel(root(), &s) ? s.header.frames : 0;
    }
    // The pixels of rows y0..y1.
    std::vector<uint16_t> rows(int y0, int y1) {
        PanelSnapshot s;
        if (!read_panel(root(), &s)) return {};
        const size_t w = s.header.xres;
        return std::vector<uint16_t>(s.visible.begin() + static_cast<long>(w * y0),
                                     s.visible.begin() + static_cast<long>(w * (y1 + 1)));
    }
    int height() {
        PanelSnapshot s;
        return read_panel(root(), &s) ? static_cast<int>(s.header.yres) : 0;
    }
    std::vector<uint16_t> title() { return rows(0, 25); }
    std::vector<uint16_t> content() { return rows(0, height() - kKeyBar - 1); }
    bool settings_page() {
        const std::vector<uint16_t> t = rows(0, 0);
        return !t.empty() && t[1] == kTitleBar;
    }

    // One edge of key n, then a few presented frames, so that the display has seen it.
    void edge(int key, bool down) {
        helmsim_out({"key", root(), std::to_string(key), down ? "down" : "up"});
        const uint32_t seen = frames();
        EXPECT_TRUE(eventually([&] { return frames() >= seen + 4; }, 20000));
    }
    void tap(int key) {
        edge(key, true);
        edge(key, false);
    }
    void taps(const std::vector<int>& keys) {
        for (int key : keys)
            tap(key);
    }
    // Key 5 held past its one-second hold on a gauge page opens the settings menu.
    void open_menu() {
        edge(5, true);
        EXPECT_TRUE(eventually([&] { return settings_page(); }, 20000)) << output();
        edge(5, false);
    }
    // The same picture twice in a row, further apart than the once-a-second status messages
    // of the units the pages show: nothing is still arriving, however late a busy machine
    // brings the first of them.
    std::vector<uint16_t> settled_content() {
        std::vector<uint16_t> last = content();
        eventually(
            [&] {
                sleep_ms(1100);
                std::vector<uint16_t> now = content();
                const bool same = now == last;
                last = std::move(now);
                return same;
            },
            30000);
        return last;
    }
    bool live(int id, int instance, double* value) {
        const std::string out = helmsim_out(
            {"console", root(), "live " + std::to_string(id) + " " + std::to_string(instance)});
        const size_t valid = out.find("valid 1 value ");
        if (valid == std::string::npos) return false;
        *value = std::strtod(out.c_str() + valid + 14, nullptr);
        return true;
    }
    bool live_is(int id, int instance, double want) {
        double v = 0;
        return live(id, instance, &v) && v == want;
    }
    // Candump lines of the bus from before action runs up to the display's answer to a question
    // asked after it: whatever the action made the display send comes before that answer.
    std::vector<std::string> candump_around(const std::function<void()>& action) {
        return ::candump_around(root(), action);
    }

  private:
    TempDir dir_;
    std::unique_ptr<SimRun> run_;
};

// The payload of a candump line "(time) can1 IIIIIIII#DATA" whose 29-bit id has the given PDU
// format, destination and source, as hex; "" otherwise.
std::string frame_data(const std::string& line, const std::string& pf, uint8_t dest,
                       uint8_t source) {
    const size_t hash = line.find('#');
    if (hash == std::string::npos || hash < 8) return "";
    const std::string id = line.substr(hash - 8, 8);
    char want[8];
    std::snprintf(want, sizeof want, "%02X", dest);
    char from[8];
    std::snprintf(from, sizeof from, "%02X", source);
    if (id.substr(2, 2) != pf || id.substr(4, 2) != want || id.substr(6, 2) != from) return "";
    return line.substr(hash + 1);
}

// The two frames of a fast-packet group-function command (126208) from the display (128) to
// dest: the commanded PGN and the first field as hex, "PGN/FIELD=VALUE", or "" when none was
// sent.
std::string command_sent(const std::vector<std::string>& lines, uint8_t dest) {
    std::string first;
    for (const std::string& line : lines) {
        const std::string d = frame_data(line, "ED", dest, 0x80);
        if (d.size() < 16) continue;
        const bool starts = (std::stoul(d.substr(0, 2), nullptr, 16) & 0x1F) == 0;
        if (starts && d.substr(4, 2) == "01") {
            first = d;
        } else if (!first.empty()) {
            // frame 0: sequence, 9, command 01, PGN (3 bytes), F8, 1 field; frame 1: field,
            // value (2 bytes)
            return first.substr(6, 6) + "/" + d.substr(2, 2) + "=" + d.substr(4, 4);
        }
    }
    return "";
}

TEST(MenusSystem, FrenchChosenFromTheMenuShowsOnTheNextScreensAndIsStored) {
    std::vector<uint16_t> gauge_fr, menu_title_fr;
    SettingsRecord after{};
    {
        Display d("dock");
        const std::vector<uint16_t> gauge_en = d.settled_content();
        d.open_menu();
        d.tap(3);  // Configuration
        const std::vector<uint16_t> title_en = d.title();
        d.taps({4, 4, 3});  // Language
        d.taps({4, 3});     // Francais: back in the configuration menu
        ASSERT_TRUE(d.settings_page());
        menu_title_fr = d.title();
        EXPECT_NE(menu_title_fr, title_en);
        EXPECT_TRUE(eventually([&] { return d.stored(&after) && after.language == 3; }, 20000));

        d.taps({5, 5});  // the menus closed, the gauge page again
        ASSERT_FALSE(d.settings_page());
        gauge_fr = d.settled_content();
        EXPECT_NE(gauge_fr, gauge_en);  // the captions
    }
    // A display that starts with that record shows the same French screens.
    Display reference("dock", &after);
    EXPECT_EQ(reference.settled_content(), gauge_fr);
    reference.open_menu();
    reference.tap(3);
    EXPECT_EQ(reference.title(), menu_title_fr);
}

TEST(MenusSystem, MetricUnitsChangeTheCaptionsAndTheStoredUnits) {
    Display d("dock");
    const std::vector<uint16_t> us = d.settled_content();
    d.open_menu();
    d.taps({3, 3});  // Configuration, Units
    d.taps({4, 3});  // Metric: back in the menu
    EXPECT_TRUE(d.settings_page());
    SettingsRecord r{};
    EXPECT_TRUE(eventually([&] { return d.stored(&r) && r.unit_system == 1; }, 20000));
    EXPECT_EQ(r.unit_pressure, 0);
    EXPECT_EQ(r.unit_temperature, 0);
    EXPECT_EQ(r.unit_volume, 0);
    EXPECT_EQ(r.unit_distance, 2);
    EXPECT_EQ(r.unit_speed, 2);
    EXPECT_EQ(r.unit_economy, 0);
    d.taps({5, 5});
    EXPECT_NE(d.settled_content(), us);
}

TEST(MenusSystem, RestoreDefaultsWritesTheDefaultsToTheStore) {
    SettingsRecord mine = us_defaults();
    mine.language = 3;
    mine.key_beep_off = 1;
    mine.unit_system = 1;
    mine.unit_speed = 2;
    mine.unit_economy = 0;
    mine.distance_log = 321.0f;
    mine.n2k_device_instance = 7;
    Display d("dock", &mine);
    d.open_menu();
    const std::vector<uint16_t> before = d.content();
    d.taps({4, 4, 4, 3});  // Restore Defaults
    const std::vector<uint16_t> question = d.content();
    EXPECT_NE(question, before);
    d.tap(3);
    SettingsRecord r{};
    EXPECT_TRUE(eventually([&] { return d.stored(&r) && r.language == 0; }, 20000));
    EXPECT_EQ(r.key_beep_off, 0u);
    EXPECT_EQ(r.unit_system, 0);
    EXPECT_EQ(r.unit_speed, 1);
    EXPECT_EQ(r.unit_economy, 2);
    EXPECT_EQ(r.distance_log, 0.0f);
    EXPECT_EQ(r.n2k_device_instance, 7);  // the network instances stay
    EXPECT_NE(d.content(), question);     // the answer replaced the question
}

// A record that passes its CRC with fields no page offers: every page draws, and the first
// change writes a sound record.
TEST(MenusSystem, OutOfRangeStoredFieldsDoNotStopThePages) {
    SettingsRecord bad = us_defaults();
    bad.language = 77;
    bad.unit_system = 9;
    bad.unit_speed = 200;
    bad.unit_economy = 40;
    bad.engine_position = 250;
    for (uint8_t& a : bad.steering_assist)
        a = 99;
    Display d("twin", &bad);
    d.open_menu();
    d.taps({3, 4, 4, 3});  // Configuration, Language
    EXPECT_TRUE(d.settings_page());
    d.taps({5, 5, 4, 3});  // Calibration
    d.taps({5, 4, 3});     // Restore Defaults (no Trip Log on this display), not pressed
    d.taps({5, 4, 3});     // Firmware Info
    EXPECT_TRUE(d.settings_page());
    d.taps({5, 5});
    d.tap(1);  // Mode Select
    EXPECT_TRUE(d.settings_page());
    d.tap(3);  // winterization, the only row here
    d.tap(5);

    d.open_menu();
    d.taps({3, 3});  // Configuration, Units (highlight on U.S.)
    d.tap(3);
    SettingsRecord r{};
    EXPECT_TRUE(eventually([&] { return d.stored(&r) && r.unit_system == 0; }, 20000))
        << d.output();
    EXPECT_EQ(r.unit_speed, 1);
    EXPECT_EQ(r.unit_economy, 2);
    const uint32_t frames = d.frames();
    EXPECT_TRUE(eventually([&] { return d.frames() > frames + 10; }, 20000));  // still running
}

TEST(MenusSystem, ThrottleRowSendsTheSelectAndFollowsTheThrottle) {
    Display d("twin");
    ASSERT_TRUE(eventually([&] { return d.live_is(61, 0, 1.0); }, 30000)) << d.output();
    d.tap(1);  // Mode Select, the throttle row selected
    ASSERT_TRUE(d.settings_page());
    const std::vector<uint16_t> hand = d.settled_content();

    // The twin boat's throttle speaks 65288: field 10 = 1 selects the foot throttle.
    const std::vector<std::string> dump = d.candump_around([&] { d.tap(3); });
    EXPECT_EQ(command_sent(dump, 0x40), "08FF00/0A=0100");
    EXPECT_TRUE(eventually([&] { return d.live_is(62, 0, 1.0); }, 20000));
    EXPECT_TRUE(eventually([&] { return d.content() != hand; }, 20000));  // "Foot"

    d.tap(3);  // and back to the hand throttle
    EXPECT_TRUE(eventually([&] { return d.live_is(62, 0, 0.0); }, 20000));
    EXPECT_TRUE(eventually([&] { return d.content() == hand; }, 20000));
}

TEST(MenusSystem, ARefusingSteeringUnitLeavesTheTrimAssistRow) {
    Display d("twin");
    ASSERT_TRUE(eventually([&] { return d.live_is(64, 0, 0.0); }, 30000)) << d.output();
    helmsim_out({"node", d.root(), "steering", "refuse", "on"});
    helmsim_out({"node", d.root(), "steering2", "refuse", "on"});
    d.taps({1, 4});  // Mode Select, the trim assist row
    const std::vector<uint16_t> on = d.settled_content();

    // Trim assist is on: the command carries 15 in field 7, to each steering unit.
    const std::vector<std::string> dump = d.candump_around([&] { d.tap(3); });
    EXPECT_EQ(command_sent(dump, 0x30), "1FFF00/07=0F00");
    EXPECT_EQ(command_sent(dump, 0x31), "1FFF00/07=0F00");
    // Two status messages (65311, 0xFF1F) of each unit from here on: whatever the refused
    // command changed has been reported by then.
    {
        std::unique_ptr<ProgramRun> status = candump_listening(d.root());
        ASSERT_NE(status, nullptr);
        auto heard = [&](const std::string& id) {
            const std::string out = status->output();
            size_t n = 0;
            for (size_t at = out.find(id); at != std::string::npos; at = out.find(id, at + 1))
                ++n;
            return n;
        };
        EXPECT_TRUE(
            eventually([&] { return heard("FF1F30#") >= 2 && heard("FF1F31#") >= 2; }, 20000))
            << "waited 20 s for two status messages of each steering unit";
    }
    EXPECT_TRUE(d.live_is(64, 0, 0.0));
    EXPECT_EQ(d.content(), on);

    helmsim_out({"node", d.root(), "steering", "refuse", "off"});
    helmsim_out({"node", d.root(), "steering2", "refuse", "off"});
    d.tap(3);
    EXPECT_TRUE(eventually([&] { return d.live_is(64, 0, 1.0); }, 20000));
    EXPECT_TRUE(eventually([&] { return d.content() != on; }, 20000));  // "Off"
}

TEST(MenusSystem, WinterizationRowAsksTheEngineModule) {
    Display d("dock");
    d.taps({1, 4, 4});  // Mode Select, the winterization row
    d.tap(3);
    // The engine is stopped at the dock: the module reports winterization under way (code 1).
    EXPECT_TRUE(eventually([&] { return d.live_is(50, 0, 1.0); }, 20000)) << d.output();
}

}  // namespace
