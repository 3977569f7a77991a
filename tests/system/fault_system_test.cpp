// Fault alarms seen from outside the real display under "helmsim run --boat cruise": the box on
// the panel, the buzzer's PWM duty file and output 2 in the simulated I/O board's record, the
// crossed-bell key, a fault that goes quiet, and the alarm on a page without the pop-up.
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

constexpr int W = 320;
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kAmber = 0xFBE4;
constexpr uint16_t kListBand = 0x126F;
// Inside the box of "Code 3 Lever" / " sensor fault" (x 55..263, y 82..155), clear of the text.
constexpr int kBoxX = 60, kBoxY = 119;
// Inside the box of "Code 1 Lever" / " sensor fault " (x 47..271), clear of the text.
constexpr int kAmberX = 51;

std::string sim(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {helmsim()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    run_program(argv, &out);
    return out;
}

// Polls until done() holds; false after timeout_ms.
template <typename Done>
bool wait_until(Done done, int timeout_ms) {
    const uint64_t end = monotonic_us() + static_cast<uint64_t>(timeout_ms) * 1000;
    while (monotonic_us() < end) {
        if (done()) return true;
        sleep_ms(20);
    }
    return done();
}

struct OutputChange {
    uint32_t at_ms;
    int output;
    int level;
};

class FaultSystemTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string out;
        ASSERT_EQ(run_program({helmsim(), "root", dir_.path()}, &out), 0) << out;
        run_ = std::make_unique<SimRun>(dir_.path());
        // Up once the console answers and the gauge page is on the panel.
        ASSERT_TRUE(wait_until([&] { return console("faults").find("faults 0") == 0; }, 20000))
            << run_->output();
        ASSERT_TRUE(wait_until([&] { return pixel(W - 2, 2) != 0x0000; }, 10000));
    }
    void TearDown() override { run_->stop(); }

    std::string console(const std::string& line) { return sim({"console", dir_.path(), line}); }
    void fault(uint32_t group, uint32_t code, const char* how) {
        ASSERT_EQ(sim({"fault", dir_.path(), std::to_string(group), std::to_string(code), how}),
                  "");
    }
    // helmsim key returns once the display has seen the press and the release.
    void press(int key) { ASSERT_EQ(sim({"key", dir_.path(), std::to_string(key), "tap"}), ""); }
    uint16_t pixel(int x, int y) {
        PanelSnapshot snap;
        if (!read_panel(dir_.path(), &snap)) return 0;
        return snap.visible[static_cast<size_t>(y * W + x)];
    }
    int count(uint16_t colour, int x0, int y0, int x1, int y1) {
        PanelSnapshot snap;
        if (!read_panel(dir_.path(), &snap)) return 0;
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                n += snap.visible[static_cast<size_t>(y * W + x)] == colour ? 1 : 0;
        return n;
    }
    bool buzzer_on() {
        std::ifstream f(dir_.at("sys/class/pwm/pwmchip0/pwm0/duty_cycle"));
        long ns = 0;
        return f >> ns && ns > 0;
    }
    // Output 2's changes in the board's record since the board started.
    std::vector<OutputChange> output2_log() {
        std::istringstream in(sim({"ioboard", dir_.path(), "output-log"}));
        std::vector<OutputChange> log;
        std::string word;
        in >> word;
        for (; in >> word;) {
            OutputChange c{};
            if (std::sscanf(word.c_str(), "%u:%d:%x", &c.at_ms, &c.output, &c.level) == 3 &&
                c.output == 2)
                log.push_back(c);
        }
        return log;
    }
    static int rising(const std::vector<OutputChange>& log, size_t from = 0) {
        int n = 0;
        for (size_t i = from; i < log.size(); ++i)
            n += log[i].level != 0 ? 1 : 0;
        return n;
    }
    // Samples the buzzer until it has switched `want` times; false after 30 s.
    bool buzzer_switches_reach(int want) {
        int switches = 0;
        bool last = buzzer_on();
        return wait_until(
            [&] {
                const bool now = buzzer_on();
                switches += now != last ? 1 : 0;
                last = now;
                return switches >= want;
            },
            30000);
    }
    // Samples the buzzer until the engine module's fault messages (one a second while a fault
    // is on) have come whole twice more, the display has answered a question asked after them
    // and has presented two frames since: by then what the display made of those reports, and
    // of the second between them, is on its outputs. The buzzer switches seen; -1 when a wait
    // ran out.
    int buzzer_switches_over_two_reports() {
        BusMonitor bus(dir_.path(), 0xE6);
        if (!bus.ok()) return -1;
        int switches = 0;
        bool last = buzzer_on();
        auto sample = [&] {
            const bool now = buzzer_on();
            switches += now != last ? 1 : 0;
            last = now;
        };
        auto report_starts = [&](const Mq2kHeader& h, const CanFrame& f) {
            sample();
            return h.pgn == 130850 && h.source == 0x20 && (f.data[0] & 0x1F) == 0;
        };
        for (int report = 0; report < 3; ++report) {
            if (!bus.wait(report_starts, 10000)) return -1;
        }
        // 130306, a PGN the display does not send: it refuses with a negative acknowledgement.
        if (!bus.send(6, 59904, 0x80, {0x02, 0xFD, 0x01})) return -1;
        if (!bus.wait(
                [&](const Mq2kHeader& h, const CanFrame& f) {
                    sample();
                    return h.pgn == 59392 && h.source == 0x80 && h.destination == 0xE6 &&
                           f.data[0] == 1;
                },
                10000)) {
            return -1;
        }
        PanelSnapshot snap;
        if (!read_panel(dir_.path(), &snap)) return -1;
        const uint32_t frames = snap.header.frames;
        if (!wait_until(
                [&] {
                    sample();
                    return read_panel(dir_.path(), &snap) && snap.header.frames >= frames + 2;
                },
                20000)) {
            return -1;
        }
        sample();
        return switches;
    }

    TempDir dir_;
    std::unique_ptr<SimRun> run_;
};

TEST_F(FaultSystemTest, RedAudibleFaultPopsUpPulsesAndIsAcknowledged) {
    fault(0x10, 3, "on");
    ASSERT_TRUE(wait_until([&] { return pixel(kBoxX, kBoxY) == kRed; }, 10000));
    // The code lines in black inside the box.
    EXPECT_GT(count(0x0000, 56, 83, 262, 154), 100);
    EXPECT_GT(count(kRed, 56, 83, 262, 154), 5000);
    EXPECT_NE(console("faults").find("group 0x10 code 3 state new source 0x20"), std::string::npos);
    ASSERT_TRUE(run_->wait_for_output("helmsim: alarm sounding", 10000)) << run_->output();

    // Buzzer and output 2 pulse: 500 ms in every second.
    EXPECT_TRUE(buzzer_switches_reach(5));
    std::vector<OutputChange> log;
    ASSERT_TRUE(wait_until(
        [&] {
            log = output2_log();
            return rising(log) >= 3;
        },
        30000));
    std::vector<uint32_t> ons;
    for (const OutputChange& c : log)
        if (c.level != 0) ons.push_back(c.at_ms);
    const double period =
        static_cast<double>(ons.back() - ons.front()) / static_cast<double>(ons.size() - 1);
    std::printf("output 2 pulses every %.0f ms (%zu pulses)\n", period, ons.size());
    EXPECT_GT(period, 700);
    EXPECT_LT(period, 3000);

    // The crossed bell on key 3: silence and the box goes.
    press(3);
    ASSERT_TRUE(wait_until([&] { return pixel(kBoxX, kBoxY) != kRed; }, 5000));
    ASSERT_TRUE(run_->wait_for_output("helmsim: alarm silent", 10000)) << run_->output();
    EXPECT_TRUE(wait_until([&] { return !buzzer_on(); }, 10000));
    const size_t before = output2_log().size();
    // The engine module goes on reporting the fault: two more reports change nothing.
    EXPECT_EQ(buzzer_switches_over_two_reports(), 0);
    EXPECT_EQ(run_->output().find("helmsim: alarm sounding",
                                  run_->output().find("helmsim: alarm silent")),
              std::string::npos);
    const std::vector<OutputChange> after = output2_log();
    EXPECT_EQ(rising(after, before), 0);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back().level, 0);
    EXPECT_NE(console("faults").find("state acknowledged"), std::string::npos);
}

TEST_F(FaultSystemTest, AmberSilentFaultPopsUpWithoutSound) {
    fault(0x10, 1, "on");
    ASSERT_TRUE(wait_until([&] { return pixel(kAmberX, kBoxY) == kAmber; }, 10000));
    EXPECT_EQ(buzzer_switches_over_two_reports(), 0);
    EXPECT_FALSE(buzzer_on());
    EXPECT_EQ(rising(output2_log()), 0);
    EXPECT_NE(console("faults").find("alarm 0"), std::string::npos);
}

TEST_F(FaultSystemTest, FaultReportedOnceLeavesTheListAndComesBackNew) {
    const uint64_t sent = monotonic_us();
    fault(0x10, 1, "once");
    ASSERT_TRUE(wait_until(
        [&] { return console("faults").find("code 1 state new") != std::string::npos; }, 5000));
    ASSERT_TRUE(wait_until([&] { return pixel(kAmberX, kBoxY) == kAmber; }, 5000));
    ASSERT_TRUE(wait_until([&] { return console("faults").find("faults 0") == 0; }, 15000));
    const double gone_s = static_cast<double>(monotonic_us() - sent) / 1e6;
    std::printf("a fault reported once left the list %.1f s after it was sent\n", gone_s);
    // Its one report came after the command: more than 5 s without one.
    EXPECT_GT(gone_s, 5.0);
    EXPECT_TRUE(wait_until([&] { return pixel(kAmberX, kBoxY) != kAmber; }, 5000));

    fault(0x10, 1, "once");
    EXPECT_TRUE(wait_until(
        [&] { return console("faults").find("code 1 state new") != std::string::npos; }, 5000));
    EXPECT_TRUE(wait_until([&] { return pixel(kAmberX, kBoxY) == kAmber; }, 5000));
}

// The fault list page adds the sound monitor: a new audible fault sounds there, and no box
// covers the page.
TEST_F(FaultSystemTest, NewAudibleFaultSoundsOnAPageWithoutThePopup) {
    press(4);  // the engine data page
    ASSERT_TRUE(wait_until([&] { return console("page").rfind("page 24 ", 0) == 0; }, 10000))
        << console("page");
    press(4);  // its bell key: the fault list
    ASSERT_TRUE(wait_until([&] { return pixel(10, 100) == 0xD69A; }, 5000)) << "No Faults";
    fault(0x10, 3, "on");
    ASSERT_TRUE(run_->wait_for_output("helmsim: alarm sounding", 10000)) << run_->output();
    ASSERT_TRUE(wait_until([&] { return pixel(10, 100) == kListBand; }, 5000));
    EXPECT_EQ(count(kRed, 0, 0, W - 1, 215), 0);
    EXPECT_TRUE(buzzer_switches_reach(3));
    press(3);  // the crossed bell of the list page
    EXPECT_TRUE(run_->wait_for_output("helmsim: alarm silent", 10000)) << run_->output();
}

}  // namespace
