// The real display on the simulated bus of "helmsim run --boat cruise": its claim and NAME,
// the discovery of the engine module, decoding into the live data store, the brightness
// shared by another display, and the way back from a bus-off controller.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "n2k/mq2k_claim.h"
#include "n2k/mq2k_id.h"
#include "n2k/n2k_codes.h"
#include "tests/support/test_support.h"
#include "tests/system/bus_monitor.h"
#include "tests/system/system_support.h"

namespace {

// The test's own node on the bus, at 0x70.
class Monitor : public BusMonitor {
  public:
    explicit Monitor(const std::string& root) : BusMonitor(root) {}
    void send(uint8_t priority, uint32_t pgn, uint8_t dest, std::vector<uint8_t> data) {
        ASSERT_TRUE(BusMonitor::send(priority, pgn, dest, std::move(data)));
    }
};

// The display's live record as "helmsim console" reports it: "live ID I valid V value X ...";
// false also while the display's console is not up yet.
bool live_value(const std::string& root, int id, int instance, double* value) {
    std::string out;
    if (run_program({helmsim(), "console", root,
                     "live " + std::to_string(id) + " " + std::to_string(instance)},
                    &out) != 0)
        return false;
    const size_t valid = out.find("valid 1 value ");
    if (valid == std::string::npos) return false;
    *value = std::strtod(out.c_str() + valid + 14, nullptr);
    return true;
}

TEST(N2kSystem, TheDisplayIsANodeOfTheCruisingBoat) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(run_program({helmsim(), "root", dir.path(), "--unit", "0x12345678"}, &out), 0) << out;
    SimRun run(dir.path(), {"--boat", "cruise", "--no-ioboard"});
    Monitor bus(dir.path());
    ASSERT_TRUE(bus.ok()) << "waited 30 s for helmsim run's bus\n" << run.output();

    // The claim of 128 + engine position (0) with the display's NAME; asked for when the start
    // went by before the monitor listened.
    auto display_claim = [](const Mq2kHeader& h, const CanFrame& f) {
        return h.pgn == MQ2K_PGN_ADDRESS_CLAIM &&
               ((f.data[3] << 3) | (f.data[2] >> 5)) == MFR_CODE_OWN;
    };
    CanFrame claim{};
    if (!bus.wait(display_claim, 3000, &claim)) {
        bus.send(6, 59904, 255, {0x00, 0xEE, 0x00});
        ASSERT_TRUE(bus.wait(display_claim, 30000, &claim))
            << "waited 30 s for the claim asked for\n"
            << run.output();
    }
    const Mq2kHeader h = mq2k_id_decode(claim.id);
    EXPECT_EQ(h.source, 128);
    // Unique number 0x145678, our maker, device instance 255 and system instance 15 (a store
    // never written), function 130, class 120, marine, arbitrary address capable.
    EXPECT_EQ(std::vector<uint8_t>(claim.data, claim.data + 8),
              (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x5E, 0xFF, 0x82, 0xF0, 0xCF}));

    // It asks every node for its product information and learns a second-generation module:
    // fuel tank 4 of that generation becomes the first fuel level.
    EXPECT_TRUE(bus.wait(
        [](const Mq2kHeader& m, const CanFrame& f) {
            return m.pgn == 59904 && m.source == 128 && f.length == 3 && f.data[0] == 0x14 &&
                   f.data[1] == 0xF0 && f.data[2] == 0x01;
        },
        30000))
        << "waited 30 s for the request for product information";
    double level = 0;
    EXPECT_TRUE(eventually([&] { return live_value(dir.path(), 12, 0, &level); }, 30000));
    EXPECT_NEAR(level, 75.0, 0.01);

    // Engine speed of the second engine, from a frame of the test's own.
    bus.send(2, 127488, 255, {0x01, 0x40, 0x1F, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF});
    double rpm = 0;
    EXPECT_TRUE(
        eventually([&] { return live_value(dir.path(), 0, 1, &rpm) && rpm == 2000.0; }, 30000))
        << rpm;

    // The second display's brightness reaches the stored backlight levels: 55 % gives step 4
    // for the panel and 4 for the keys.
    helmsim_out({"node", dir.path(), "backlight", "55"});
    const std::string store = dir.at("app/data/config/helmdisplay-eeprom.dat");
    EXPECT_TRUE(eventually(
        [&] {
            const std::string image = read_file(store);
            return image.size() == 32768 && image[12] == 4 && image[16] == 4;
        },
        30000))
        << "waited 30 s for the stored levels";

    // Bus off: the display falls silent; restored, it claims again and answers (how soon is a
    // figure, printed; the waits are generous for a slow machine). The controller stays off the
    // bus until its automatic restart, a second after the restore: nothing of the display's,
    // not the answer to a request sent while it was off, comes before its new claim.
    auto info_from_display = [](const Mq2kHeader& m, const CanFrame&) {
        return m.pgn == 126996 && m.source == 128;
    };
    helmsim_out({"canfault", dir.path(), "busoff"});
    bus.forget();
    bus.send(6, 59904, 128, {0x14, 0xF0, 0x01});
    const uint64_t restored = monotonic_us();
    helmsim_out({"canfault", dir.path(), "restore"});
    uint64_t claimed = 0;
    std::vector<uint32_t> before_claim;
    ASSERT_TRUE(bus.wait(
        [&](const Mq2kHeader& m, const CanFrame& f) {
            if (display_claim(m, f)) return true;
            if (m.source == 128) before_claim.push_back(m.pgn);
            return false;
        },
        15000, nullptr, &claimed));
    EXPECT_TRUE(before_claim.empty())
        << "a bus-off node sends nothing; PGNs sent: " << testing::PrintToString(before_claim);
    // Asked during the claim's hold, it answers once the address is its own.
    bus.send(6, 59904, 128, {0x14, 0xF0, 0x01});
    uint64_t answered = 0;
    EXPECT_TRUE(bus.wait(info_from_display, 10000, nullptr, &answered));
    std::printf("[ figures  ] back online %.0f ms after the restore (claim after %.0f ms)\n",
                (claimed - restored) / 1000.0 + 250.0, (claimed - restored) / 1000.0);

    EXPECT_EQ(run.stop(), 0);
}

// A fast replay delivers every frame to the display, however fast it reads: three replays of
// the yacht's capture leave its last engine values each time, over values of the test's own.
TEST(N2kSystem, FastReplaysOfACaptureLeaveItsLastValues) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(run_program({helmsim(), "root", dir.path()}, &out), 0) << out;
    SimRun run(dir.path(), {"--no-ioboard"});
    // The display hears the bus once it has the boat's engine speed; then the boat's own engine
    // module falls silent, so that the capture's engine speaks alone.
    double rpm = 0;
    ASSERT_TRUE(eventually([&] { return live_value(dir.path(), 0, 0, &rpm); }, 30000))
        << run.output();
    ASSERT_TRUE(eventually(
        [&] {
            return run_program({helmsim(), "canfault", dir.path(), "unplug", "engine"}, &out) == 0;
        },
        5000))
        << out << run.output();
    const std::string capture = std::string(HELM_DATA_DIR) + "/n2k/susteranna-actisense-serial.raw";
    // 1000 rpm; 26.85 degrees C and 1 s of engine hours.
    const std::string own = dir.at("own.txt");
    write_file(own,
               "2016-04-09T16:40:00.000Z,2,127488,16,255,8,00,a0,0f,ff,ff,7f,ff,ff\n"
               "2016-04-09T16:40:00.010Z,2,127489,16,255,26,00,ff,ff,ff,ff,30,75,ff,ff,ff,7f,01,00,"
               "00,00,ff,ff,ff,ff,ff,00,00,00,00,7f,7f\n");
    struct Expected {
        int id;
        double own, capture;  // the capture's last messages, as the reference decoder reads them
    };
    const Expected values[] = {
        {0, 1000.0, 798.5},  // engine speed: 0x0C7A x 0.25 rpm
        {3, 26.85, 23.52},   // engine temperature: 296.67 K
        {8, 1.0, 4210.0},    // engine hours: 01:10:10
    };
    auto all_are = [&](bool capture_values) {
        for (const Expected& e : values) {
            double v = 0;
            if (!live_value(dir.path(), e.id, 0, &v)) return false;
            if (std::abs(v - (capture_values ? e.capture : e.own)) > 0.01) return false;
        }
        return true;
    };
    for (int replay = 1; replay <= 3; ++replay) {
        SCOPED_TRACE("replay " + std::to_string(replay));
        helmsim_out({"canplay", dir.path(), own});
        ASSERT_TRUE(eventually([&] { return all_are(false); }, 30000)) << run.output();
        const std::string played = helmsim_out({"canplay", dir.path(), capture, "--fast"});
        EXPECT_NE(played.find("frames sent"), std::string::npos) << played;
        EXPECT_TRUE(eventually([&] { return all_are(true); }, 30000)) << played;
    }
    EXPECT_EQ(run.stop(), 0);
}

}  // namespace
