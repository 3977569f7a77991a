// The touch platform (800 x 480) worked by touch alone, under helmsim run: its key bar is its
// keys. The display is driven only through "helmsim touch", which writes into the simulated
// touchscreen the display reads as it reads tslib on the board.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/system/bus_monitor.h"
#include "tests/system/system_support.h"

namespace {

constexpr int kWidth = 800;
// A row inside the key bar whatever its height.
constexpr int kBarRow = 466;
// The bar's top row: its 48 rows are twice the keypad panel's.
constexpr int kBarTopRow = 480 - 48;
constexpr uint16_t kAmber = 0xFBE4;
constexpr uint16_t kRed = 0xF800;

// The middle of key slot n (its fifth of the width).
int slot_x(int key) {
    return (key - 1) * kWidth / 5 + kWidth / 10;
}

class TouchDisplay {
  public:
    explicit TouchDisplay(const std::vector<std::string>& run_args) {
        std::string out;
        EXPECT_EQ(run_program({helmsim(), "root", dir_.path(), "--product", "256"}, &out), 0)
            << out;
        run_ = std::make_unique<SimRun>(dir_.path(), run_args);
        EXPECT_TRUE(eventually([&] { return page() == 21; }, 20000)) << run_->output();
    }
    ~TouchDisplay() { EXPECT_EQ(run_->stop(), 0); }
    const std::string& root() const { return dir_.path(); }
    SimRun& run() { return *run_; }

    std::string console(const std::string& line) {
        std::string out;
        run_program({helmsim(), "console", root(), line}, &out);
        return out;
    }
    int page() {
        int current = 0;
        return std::sscanf(console("page").c_str(), "page %d", &current) == 1 ? current : -1;
    }
    // helmsim touch returns once the display has seen the touch.
    void touch(int x, int y, const std::string& verb, const std::string& ms = "") {
        std::vector<std::string> args = {"touch", root(), std::to_string(x), std::to_string(y),
                                         verb};
        if (!ms.empty()) args.push_back(ms);
        helmsim_out(args);
    }
    void tap(int key) { touch(slot_x(key), kBarRow, "tap"); }
    void taps(const std::vector<int>& keys) {
        for (int key : keys)
            tap(key);
    }
    // Pixels of one colour above the key bar.
    int content_pixels(uint16_t colour) {
        PanelSnapshot s;
        if (!read_panel(root(), &s)) return -1;
        int n = 0;
        for (size_t i = 0; i < static_cast<size_t>(kWidth) * 420; ++i)
            n += s.visible[i] == colour ? 1 : 0;
        return n;
    }
    std::string duty(int pwm) {
        return read_file(
            dir_.at("sys/class/pwm/pwmchip0/pwm" + std::to_string(pwm) + "/duty_cycle"));
    }

  private:
    TempDir dir_;
    std::unique_ptr<SimRun> run_;
};

TEST(TouchSystem, TheKeyBarWorksThePagesTheOverlayAndTheSettings) {
    TouchDisplay d({"--boat", "cruise", "--no-ioboard"});
    // The home chain on slot 3, the boat chain on slot 2 (the cruise boat's second-generation
    // engine module: the trip page leads back to the tanks).
    for (const auto& [key, page] : std::vector<std::pair<int, int>>{
             {3, 22}, {3, 23}, {3, 21}, {2, 25}, {2, 27}, {2, 28}, {2, 25}}) {
        SCOPED_TRACE(page);
        d.tap(key);
        const int want = page;  // a lambda cannot capture a structured binding in C++20
        EXPECT_TRUE(eventually([&] { return d.page() == want; }, 30000));
    }

    // A finger set down on slot 3, on the bar's top row, holds key 3; sliding onto slot 2
    // releases it (key 3's action, the home page) and presses nothing: lifted there, key 2 does
    // not act.
    d.touch(slot_x(3), kBarTopRow, "down");
    EXPECT_EQ(d.console("keys").rfind("keys mask 0x04 states --p-- ", 0), 0u) << d.console("keys");
    d.touch(slot_x(2), kBarRow, "down");
    EXPECT_EQ(d.console("keys").rfind("keys mask 0x00 states ----- ", 0), 0u) << d.console("keys");
    d.touch(slot_x(2), kBarRow, "up");
    EXPECT_EQ(d.console("page").rfind("page 21 previous 25 ", 0), 0u) << d.console("page");

    // A tap on the page, away from the bar, does nothing.
    d.touch(400, 200, "tap");
    EXPECT_EQ(d.console("page").rfind("page 21 previous 25 ", 0), 0u) << d.console("page");

    // A short touch on slot 5 opens the brightness overlay; slot 2 dims, slot 4 closes it.
    d.tap(5);
    ASSERT_TRUE(eventually([&] { return d.content_pixels(kAmber) > 1000; }, 30000));
    const std::string bright = d.duty(4);
    d.tap(2);
    EXPECT_TRUE(eventually([&] { return d.duty(4) != bright; }, 30000));
    d.tap(4);
    EXPECT_TRUE(eventually([&] { return d.content_pixels(kAmber) == 0; }, 30000));

    // Held for a second, slot 5 opens the settings menu, and its release does nothing there.
    d.touch(slot_x(5), kBarRow, "hold", "1200");
    EXPECT_EQ(d.console("page").rfind("page 2 previous 21 ", 0), 0u) << d.console("page");
    EXPECT_EQ(d.content_pixels(kAmber), 0);

    // Calibration, the fluid tanks, the first tank, its calibration points; then the first
    // step: the empty level confirmed and sent to the tank's sender.
    d.taps({4, 3});
    EXPECT_TRUE(eventually([&] { return d.page() == 11; }, 30000));
    d.taps({3, 3});
    ASSERT_TRUE(eventually([&] { return d.page() == 20; }, 30000));
    d.taps({2, 2, 2, 4});
    ASSERT_TRUE(eventually([&] { return d.page() == 14; }, 30000));
    d.taps({4, 1});
    EXPECT_TRUE(eventually(
        [&] {
            return helmsim_out({"node", d.root(), "fuel1", "status"}).find(" set 0 taught 0 ") !=
                   std::string::npos;
        },
        5000))
        << helmsim_out({"node", d.root(), "fuel1", "status"});
}

TEST(TouchSystem, ATapOnSlot3AcknowledgesARedAudibleFault) {
    TouchDisplay d({"--boat", "cruise", "--fault", "16:3"});
    ASSERT_TRUE(d.run().wait_for_output("helmsim: alarm sounding", 20000)) << d.run().output();
    ASSERT_TRUE(eventually([&] { return d.content_pixels(kRed) > 5000; }, 30000));
    d.tap(3);
    ASSERT_TRUE(d.run().wait_for_output("helmsim: alarm silent", 10000)) << d.run().output();
    EXPECT_NE(d.console("faults").find("state acknowledged"), std::string::npos);
    EXPECT_TRUE(eventually([&] { return d.content_pixels(kRed) == 0; }, 30000));
    // Buzzer and output 2 stay off, whatever the engine module goes on reporting: once one more
    // of its fault messages (one a second) has come whole and the display has answered a
    // question asked after it, and two frames have gone by, the fault is still acknowledged,
    // the alarm still off, the buzzer silent and output 2's last change in the board's record
    // is to 0.
    BusMonitor bus(d.root(), 0xE6);
    ASSERT_TRUE(bus.ok());
    auto report_starts = [](const Mq2kHeader& h, const CanFrame& f) {
        return h.pgn == 130850 && h.source == 0x20 && (f.data[0] & 0x1F) == 0;
    };
    ASSERT_TRUE(bus.wait(report_starts, 10000));
    ASSERT_TRUE(bus.wait(report_starts, 10000)) << "the message before it is whole";
    ASSERT_TRUE(bus.send(6, 59904, 0x80, {0x02, 0xFD, 0x01}));  // 130306, which it does not send
    EXPECT_TRUE(bus.wait(
        [](const Mq2kHeader& h, const CanFrame& f) {
            return h.pgn == 59392 && h.source == 0x80 && h.destination == 0xE6 && f.data[0] == 1;
        },
        10000));
    PanelSnapshot s;
    ASSERT_TRUE(read_panel(d.root(), &s));
    const uint32_t frames = s.header.frames;
    EXPECT_TRUE(eventually(
        [&] { return read_panel(d.root(), &s) && s.header.frames >= frames + 2; }, 20000));
    const std::string faults = d.console("faults");
    EXPECT_NE(faults.find("state acknowledged"), std::string::npos) << faults;
    EXPECT_NE(faults.find(" alarm 0"), std::string::npos) << faults;
    const std::string since = d.run().output();
    EXPECT_EQ(since.find("helmsim: alarm sounding", since.find("helmsim: alarm silent")),
              std::string::npos)
        << since;
    EXPECT_EQ(std::stol(d.duty(0)), 0);
    const std::string log = helmsim_out({"ioboard", d.root(), "output-log"});
    const size_t last = log.rfind(":2:");
    ASSERT_NE(last, std::string::npos) << log;
    EXPECT_EQ(std::stoul(log.substr(last + 3), nullptr, 16), 0u) << log;
    // The tap acknowledged the fault and did nothing else: still the first home page.
    EXPECT_EQ(d.page(), 21);
}

}  // namespace
