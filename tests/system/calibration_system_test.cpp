// The calibrations of the real display under helmsim run, worked through its front keys against
// the simulated tank senders and steering units: what goes on the bus, what the senders were
// taught, and what the pages show when a unit refuses, falls silent or reports odd capacities.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "storage/crc16.h"
#include "storage/settings_record.h"
#include "tests/support/test_support.h"
#include "tests/system/system_support.h"

namespace {

// Works the display's calibration pages by key taps on a simulated boat and checks the messages on
// the bus, the state the simulated nodes report and the pixels of the page. Display owns the
// temporary root and the running simulation; a test walks it to a page, records the bus around
// some taps and decodes the lines with tank_configs or commands_to. Pictures are compared only
// with others of the same run, so they show that a page changed or stayed, not what it reads. The
// effect of a tap depends on the page and row reached so far, so the order of taps matters.
constexpr int kKeyBar = 24;
constexpr size_t kStoreSize = 32768;

// The U.S. defaults as a store that never saw a change holds them, with another engine
// position.
SettingsRecord defaults_at(uint8_t engine_position) {
    // Fields not set below stay zero.
    SettingsRecord r{};
    r.backlight_level = 9;
    for (float& e : r.economy_history)
        e = -1.0f;
    r.unit_pressure = r.unit_temperature = r.unit_volume = r.unit_distance = r.unit_flow = 1;
    r.unit_speed = 1;
    r.unit_economy = 2;
    r.economy_sample_period = 2;
    r.start_page = 21;
    r.engine_position = engine_position;
    r.n2k_system_instance = 255;
    r.n2k_device_instance = 255;
    // The checksum covers everything after the record's first four bytes, so it has to be computed
    // once all other fields have their values.
    r.crc = crc16_xmodem(reinterpret_cast<const uint8_t*>(&r) + 4, sizeof r - 4);
    return r;
}

// One 130836 message from the display, reassembled from its fast-packet frames.
struct TankConfig {
    // The a and b fields are four-bit values: a is the upper half of the byte that holds type, b
    // the upper half of the byte after the capacity. Capacity is in tenths of a litre.
    uint8_t sequence, destination, instance, type, a, b;
    uint32_t capacity;
};

std::vector<TankConfig> tank_configs(const std::vector<std::string>& lines, uint8_t display) {
    // Messages come out in the order they complete. Buffers are kept per sequence counter, so
    // messages whose frames interleave under different counters do not mix. Later frames are
    // appended as they arrive, without a look at their frame number.
    char source[3];
    std::snprintf(source, sizeof source, "%02X", display);
    std::map<int, std::vector<uint8_t>> open;  // by fast-packet sequence counter
    std::vector<TankConfig> out;
    for (const std::string& line : lines) {
        // The eight hex digits before '#' are the 29-bit CAN id; lines without them are skipped.
        const size_t hash = line.find('#');
        if (hash == std::string::npos || hash < 8) continue;
        const std::string id = line.substr(hash - 8, 8);
        // 130836 is 0x1FF14, so its low 16 bits stand in the id as FF14, and the sender's address
        // is the last two digits.
        if (id.substr(2, 4) != "FF14" || id.substr(6, 2) != source) continue;
        std::vector<uint8_t> frame;
        for (size_t i = hash + 1; i + 1 < line.size(); i += 2)
            frame.push_back(static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
        if (frame.empty()) continue;
        // The first byte of a fast-packet frame holds the sequence counter in its top three bits
        // and the frame number in the low five.
        const int counter = frame[0] >> 5;
        std::vector<uint8_t>& d = open[counter];
        // Frame 0 also carries the total length in its second byte, so two bytes are dropped there
        // and one from later frames. With full frames that gives 6 bytes, then 13, then 20, so the
        // third frame completes a message.
        if ((frame[0] & 0x1F) == 0) {
            d.assign(frame.begin() + 2, frame.end());
        } else {
            d.insert(d.end(), frame.begin() + 1, frame.end());
        }
        if (d.size() >= 14) {
            // The capacity is little-endian: 3786 is 0x0ECA and arrives as CA 0E 00 00. The cast
            // keeps the top byte from being shifted into the sign bit of an int.
            out.push_back({d[2], d[3], d[4], static_cast<uint8_t>(d[5] & 0x0F),
                           static_cast<uint8_t>(d[5] >> 4), static_cast<uint8_t>(d[10] >> 4),
                           d[6] | d[7] << 8 | d[8] << 16 | static_cast<uint32_t>(d[9]) << 24});
            // Without this, one more frame under the same counter would put the same message out
            // again.
            open.erase(counter);
        }
    }
    return out;
}

// The group-function commands from the display (at display) to one unit, as "PGN/FIELD=VALUE"
// in hex.
std::vector<std::string> commands_to(const std::vector<std::string>& lines, uint8_t dest,
                                     uint8_t display = 0x80) {
    char want[5];
    std::snprintf(want, sizeof want, "%02X%02X", dest, display);
    std::vector<std::string> out;
    std::string first;
    for (const std::string& line : lines) {
        const size_t hash = line.find('#');
        if (hash == std::string::npos || hash < 8) continue;
        const std::string id = line.substr(hash - 8, 8);
        if (id.substr(2, 2) != "ED" || id.substr(4, 4) != want) continue;
        const std::string d = line.substr(hash + 1);
        if (d.size() < 16) continue;
        const bool starts = (std::stoul(d.substr(0, 2), nullptr, 16) & 0x1F) == 0;
        if (starts && d.substr(4, 2) == "01") {
            first = d;
        } else if (!starts && !first.empty()) {
            out.push_back(first.substr(6, 6) + "/" + d.substr(2, 2) + "=" + d.substr(4, 4));
            first.clear();
        }
    }
    return out;
}

// A display on a fresh device root (keypad panel) running on a simulated boat.
class Display {
  public:
    // Returns once the start page, 21, is up. gtest's ASSERT macros cannot be used in a
    // constructor, so a failed start is recorded here and the test body still runs.
    explicit Display(const std::string& boat, const SettingsRecord* stored = nullptr) {
        std::string out;
        EXPECT_EQ(run_program({helmsim(), "root", dir_.path()}, &out), 0) << out;
        if (stored != nullptr) {
            // The record goes at the start of the store and the rest is filled with 0xFF. The file
            // has to be in place before the run below starts the display.
            std::vector<uint8_t> image(kStoreSize, 0xFF);
            std::memcpy(image.data(), stored, sizeof *stored);
            make_dirs(dir_.at("app/data/config"));
            write_file(dir_.at("app/data/config/helmdisplay-eeprom.dat"), image);
        }
        run_ = std::make_unique<SimRun>(dir_.path(),
                                        std::vector<std::string>{"--boat", boat, "--no-ioboard"});
        EXPECT_TRUE(eventually([&] { return page() == 21; }, 20000)) << run_->output();
    }
    const std::string& root() const { return dir_.path(); }
    std::string output() { return run_->output(); }

    // A failed command or an unexpected reply gives -1, which equals none of the page numbers the
    // tests wait for.
    int page() {
        std::string out;
        if (run_program({helmsim(), "console", root(), "page"}, &out) != 0) return -1;
        int current = 0;
        return std::sscanf(out.c_str(), "page %d", &current) == 1 ? current : -1;
    }
    // helmsim key waits until the display has seen each edge.
    void tap(int key) { helmsim_out({"key", root(), std::to_string(key), "tap"}); }
    void taps(const std::vector<int>& keys) {
        for (int key : keys)
            tap(key);
    }
    void open_menu() {
        // Holding key 5 for 1200 ms, rather than tapping it, is what opens the menu, page 2.
        helmsim_out({"key", root(), "5", "hold", "1200"});
        EXPECT_EQ(page(), 2);
    }
    // From the first gauge page: the menu, Calibration, then the row of the Calibrations page.
    void open_calibration(int row) {
        open_menu();
        // Key 4 moves down a row here and key 3 opens it. For row 2 the whole walk after the menu
        // is 4, 3, 4, 4, 3.
        taps({4, 3});
        for (int i = 0; i < row; ++i)
            tap(4);
        tap(3);
    }
    bool tank_present(int live_id) {
        const std::string out =
            helmsim_out({"console", root(), "live " + std::to_string(live_id) + " 0"});
        return out.find("valid 1") != std::string::npos;
    }
    // Gives -1 when the reply holds no value, so polling for a real reading simply goes on.
    double live_value(int id) {
        const std::string out =
            helmsim_out({"console", root(), "live " + std::to_string(id) + " 0"});
        const size_t at = out.find("value ");
        return at == std::string::npos ? -1 : std::strtod(out.c_str() + at + 6, nullptr);
    }
    std::string node(const std::vector<std::string>& words) {
        std::vector<std::string> args = {"node", root()};
        args.insert(args.end(), words.begin(), words.end());
        return helmsim_out(args);
    }

    std::vector<uint16_t> content() {
        PanelSnapshot s;
        if (!read_panel(root(), &s)) return {};
        const size_t rows = s.header.yres - kKeyBar;
        return std::vector<uint16_t>(s.visible.begin(),
                                     s.visible.begin() + static_cast<long>(s.header.xres * rows));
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
    // Candump lines of the bus from before action runs up to the display's answer to a question
    // asked after it: whatever the action made the display send comes before that answer.
    std::vector<std::string> candump_around(const std::function<void()>& action,
                                            uint8_t display = 0x80) {
        return ::candump_around(root(), action, display);
    }

  private:
    TempDir dir_;
    std::unique_ptr<SimRun> run_;
};

// The live value of Fuel Tank 1's capacity; the tests use its validity as the sign that the tank
// is there.
constexpr int kFuelCapacity1 = 52;
constexpr int kPageTanks = 12, kPageLevels = 14, kPageSetup = 20;

TEST(CalibrationSystem, FivePointCalibrationOfAFuelTankReachesItsSender) {
    Display d("cruise");
    ASSERT_TRUE(eventually([&] { return d.tank_present(kFuelCapacity1); }, 30000)) << d.output();
    d.open_calibration(0);
    ASSERT_EQ(d.page(), kPageTanks);
    d.tap(3);  // Fuel Tank 1
    ASSERT_EQ(d.page(), kPageSetup);
    d.taps({2, 2, 4, 4});  // calibration points: 2 -> 3 -> 5
    d.taps({2, 4});        // set the levels
    ASSERT_EQ(d.page(), kPageLevels);
    const std::vector<uint16_t> untaught = d.settled_content();

    const std::vector<std::string> dump = d.candump_around([&] {
        for (int row = 0; row < 5; ++row)
            d.taps({4, 1, 2});  // confirm mode, OK, the next row
    });
    const std::vector<TankConfig> sent = tank_configs(dump, 0x80);
    ASSERT_EQ(sent.size(), 5u) << d.output();
    for (uint8_t a = 0; a < 5; ++a) {
        SCOPED_TRACE(a);
        EXPECT_EQ(sent[a].a, a);
        EXPECT_EQ(sent[a].b, 2);
        EXPECT_EQ(sent[a].type, 0);
        EXPECT_EQ(sent[a].instance, 4);
        EXPECT_EQ(sent[a].destination, 0x40) << "the command unit the senders sit behind";
        // The capacity goes back as the sender reported it: 380.0 L, whatever the units shown.
        EXPECT_EQ(sent[a].capacity, 3800u);
    }
    const std::string status = d.node({"fuel1", "status"});
    EXPECT_NE(status.find("set 2 taught 0,1,2,3,4 "), std::string::npos) << status;
    EXPECT_NE(d.settled_content(), untaught) << "the rows turned green";
    EXPECT_NE(d.node({"fuel2", "status"}).find("taught - "), std::string::npos);
}

TEST(CalibrationSystem, ANewVolumeIsReportedBackByTheSenderAndShown) {
    Display d("gen1");
    ASSERT_TRUE(eventually([&] { return d.tank_present(kFuelCapacity1); }, 30000)) << d.output();
    d.open_calibration(0);
    d.tap(3);
    ASSERT_EQ(d.page(), kPageSetup);
    d.taps({2, 4});  // the volume row, edit mode
    const std::vector<uint16_t> before = d.settled_content();
    // 300 L shows as 79.3 gallons; one more is 80.3 gallons, 3039.7 tenths of a litre.
    const std::vector<std::string> dump = d.candump_around([&] { d.taps({1, 3}); });
    const std::vector<TankConfig> sent = tank_configs(dump, 0x80);
    ASSERT_EQ(sent.size(), 2u) << "a first-generation sender gets the message twice";
    EXPECT_EQ(sent[0].sequence, 0);
    EXPECT_EQ(sent[1].sequence, 1);
    EXPECT_EQ(sent[0].destination, 0x70) << "the sender of the tank's 127505";
    EXPECT_EQ(sent[0].a, 15);
    EXPECT_EQ(sent[0].b, 15);
    EXPECT_EQ(sent[0].capacity, 3040u);
    EXPECT_NE(d.node({"fuel1", "status"}).find("capacity 3040 "), std::string::npos);
    EXPECT_TRUE(eventually([&] { return d.live_value(kFuelCapacity1) > 303.9; }, 20000));
    EXPECT_NE(d.settled_content(), before) << "80.3 gallons";
}

constexpr int kPageTrim = 9, kPageTilt = 10, kPageCalibrations = 11;

TEST(CalibrationSystem, TrimCalibrationFinishesAndARefusedOneFails) {
    Display d("cruise");
    d.open_calibration(1);
    ASSERT_EQ(d.page(), kPageTrim) << d.output();
    const std::vector<uint16_t> first = d.settled_content();
    std::vector<uint16_t> second, finished;
    const std::vector<std::string> dump = d.candump_around([&] {
        d.tap(1);
        second = d.settled_content();
        d.tap(1);
        finished = d.settled_content();
    });
    EXPECT_EQ(commands_to(dump, 0x30),
              (std::vector<std::string>{"1FFF00/06=0000", "1FFF00/06=0100"}));
    EXPECT_NE(second, first);
    EXPECT_NE(finished, second);

    d.tap(5);  // back: a new visit starts over
    EXPECT_EQ(d.page(), kPageCalibrations);
    d.tap(3);
    EXPECT_EQ(d.settled_content(), first);
    d.tap(1);
    EXPECT_EQ(d.settled_content(), second);
    d.node({"steering", "refuse", "on"});
    d.tap(1);
    const std::vector<uint16_t> failed = d.settled_content();
    EXPECT_NE(failed, second) << "the refusal redraws";
    EXPECT_NE(failed, finished) << "\"Trim Calibration Failed !\"";
    d.tap(1);  // the result stays
    EXPECT_EQ(d.settled_content(), failed);
    d.tap(5);
    EXPECT_EQ(d.page(), kPageCalibrations);
}

TEST(CalibrationSystem, TiltResetSendsItsCommandAndLeavesTheInstructions) {
    Display d("cruise");
    d.open_calibration(2);
    ASSERT_EQ(d.page(), kPageTilt) << d.output();
    const std::vector<uint16_t> instructions = d.settled_content();
    const std::vector<std::string> dump = d.candump_around([&] { d.tap(2); });
    EXPECT_EQ(commands_to(dump, 0x30), (std::vector<std::string>{"1FFF00/06=0300"}));
    EXPECT_EQ(d.settled_content(), instructions);
    const std::vector<std::string> limit = d.candump_around([&] { d.tap(1); });
    EXPECT_EQ(commands_to(limit, 0x30), (std::vector<std::string>{"1FFF00/06=0200"}));
    EXPECT_NE(d.settled_content(), instructions) << "\"Tilt Calibration Finished !\"";
}

TEST(CalibrationSystem, ASteeringUnitThatNeverAnswersLeavesTheInstructionsAndBackLeaves) {
    Display d("cruise");
    d.open_calibration(1);
    ASSERT_EQ(d.page(), kPageTrim);
    d.tap(1);
    const std::vector<uint16_t> second = d.settled_content();
    helmsim_out({"canfault", d.root(), "unplug", "can1", "steering"});
    const uint64_t confirmed = monotonic_us();
    d.tap(1);
    // The answer is waited for, 3 s from the key: the page changes no sooner, and then without
    // a key, to show the failure.
    EXPECT_TRUE(eventually([&] { return d.content() != second; }, 30000));
    EXPECT_GE(monotonic_us() - confirmed, 3000000u) << "redrawn before the wait was over";
    EXPECT_NE(d.settled_content(), second);
    d.tap(1);
    d.tap(5);
    EXPECT_EQ(d.page(), kPageCalibrations);
    d.tap(5);
    EXPECT_EQ(d.page(), 2);
}

TEST(CalibrationSystem, AStarboardDisplayShowsInvalidAndSendsNothing) {
    const SettingsRecord starboard = defaults_at(1);
    Display d("twin", &starboard);
    // The starboard steering unit makes trim available on this display.
    ASSERT_TRUE(eventually(
        [&] {
            return helmsim_out({"console", d.root(), "live 71 1"}).find("valid 1") !=
                   std::string::npos;
        },
        10000));
    d.open_calibration(1);
    ASSERT_EQ(d.page(), kPageTrim) << d.output();
    const std::vector<uint16_t> invalid = d.settled_content();
    // The starboard display is at 129: the refusal that ends the dump comes from there.
    const std::vector<std::string> dump = d.candump_around([&] { d.taps({1, 2}); }, 0x81);
    EXPECT_TRUE(commands_to(dump, 0x30, 0x81).empty());
    EXPECT_TRUE(commands_to(dump, 0x31, 0x81).empty());
    EXPECT_EQ(d.settled_content(), invalid);
    d.tap(5);
    EXPECT_EQ(d.page(), kPageCalibrations);
}

TEST(CalibrationSystem, OddCapacitiesAndASenderGoneMidCalibrationLeaveThePagesWorking) {
    Display d("cruise");
    ASSERT_TRUE(eventually([&] { return d.tank_present(kFuelCapacity1); }, 30000)) << d.output();
    d.open_calibration(0);
    d.tap(3);
    ASSERT_EQ(d.page(), kPageSetup);
    const std::vector<uint16_t> normal = d.settled_content();
    const struct {
        const char* raw;
        double litres;
    } capacities[] = {{"0", 0.0}, {"429600000", 42960000.0}};
    for (const auto& c : capacities) {
        SCOPED_TRACE(c.raw);
        d.node({"fuel1", "capacity", c.raw});
        EXPECT_TRUE(eventually([&] { return d.live_value(kFuelCapacity1) == c.litres; }, 20000));
        EXPECT_NE(d.settled_content(), normal);
        d.taps({2, 4, 1, 2, 2, 3});  // edit, plus, minus twice, send
        EXPECT_EQ(d.page(), kPageSetup);
        d.tap(1);  // back to the first row
    }
    // Beyond the largest capacity the display keeps none: the tank's record ages out and the
    // page greys it ("Unknown").
    d.node({"fuel1", "capacity", "4294967295"});
    EXPECT_TRUE(eventually([&] { return !d.tank_present(kFuelCapacity1); }, 30000));
    const std::vector<uint16_t> unknown = d.settled_content();
    EXPECT_NE(unknown, normal);
    d.taps({2, 4, 3, 1});  // the volume row cannot be chosen: back up to the first row
    EXPECT_EQ(d.settled_content(), unknown);

    d.node({"fuel1", "capacity", "3800"});
    EXPECT_TRUE(eventually([&] { return d.tank_present(kFuelCapacity1); }, 30000));
    d.taps({5, 3});  // drawn afresh, the tank can be set up again
    ASSERT_EQ(d.page(), kPageSetup);
    d.taps({1, 4});  // the levels page
    ASSERT_EQ(d.page(), kPageLevels);
    helmsim_out({"canfault", d.root(), "unplug", "can1", "fuel1"});
    EXPECT_TRUE(eventually([&] { return !d.tank_present(kFuelCapacity1); }, 30000));
    d.taps({4, 1});  // a level confirmed for a tank that is gone: it says it is not answering
    d.tap(5);
    EXPECT_EQ(d.page(), kPageSetup);
    d.tap(5);
    EXPECT_EQ(d.page(), kPageTanks);
    d.tap(5);
    EXPECT_EQ(d.page(), kPageCalibrations);
}

}  // namespace
