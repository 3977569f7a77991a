// The recorded-traffic formats and helmsim's CAN tools against a bus of the test's own.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "can/can_io.h"
#include "can/simbus.h"
#include "os/clock.h"
#include "sim/canbus.h"
#include "sim/canlog.h"
#include "tests/support/test_support.h"

namespace {

TEST(CanLog, FramesInCandumpSyntax) {
    const struct {
        const char* text;
        bool ok;
        uint32_t id;
        int extended, remote, length;
    } cases[] = {
        {"18EEFF80#0011223344556677", true, 0x18EEFF80, 1, 0, 8},
        {"123#DEADBEEF", true, 0x123, 0, 0, 4},
        {"123#", true, 0x123, 0, 0, 0},
        {"09F20101#01.02.03", true, 0x09F20101, 1, 0, 3},
        {"7FF#R", true, 0x7FF, 0, 1, 0},
        {"800#00", false, 0, 0, 0, 0},                  // beyond 11 bits
        {"3FFFFFFF#00", false, 0, 0, 0, 0},             // beyond 29 bits
        {"1234#00", false, 0, 0, 0, 0},                 // 4 digits
        {"123#001122334455667788", false, 0, 0, 0, 0},  // 9 bytes
        {"123#0", false, 0, 0, 0, 0},                   // half a byte
        {"123", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CanFrame f{};
        ASSERT_EQ(canlog_parse_frame(c.text, &f), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(f.id, c.id);
        EXPECT_EQ(f.extended, c.extended);
        EXPECT_EQ(f.remote, c.remote);
        EXPECT_EQ(f.length, c.length);
    }
    CanLogFrame line{};
    std::string iface;
    ASSERT_TRUE(
        canlog_parse_candump("(0000000001.404000) vcan0 09F20101#A01A004006670D0B", &line, &iface));
    EXPECT_EQ(line.time_us, 1404000u);
    EXPECT_EQ(iface, "vcan0");
    EXPECT_EQ(canlog_format_candump(line.frame, line.time_us, "can1"),
              "(0000000001.404000) can1 09F20101#A01A004006670D0B");
    CanFrame standard{};
    ASSERT_TRUE(canlog_parse_frame("0AB#ff", &standard));
    EXPECT_EQ(canlog_format_candump(standard, 12, "can0"), "(0000000000.000012) can0 0AB#FF");
}

TEST(CanLog, MessageLines) {
    N2kLogMessage m;
    ASSERT_TRUE(canlog_parse_message(
        "2016-04-09T16:41:09.078Z,2,127250,15,255,8,ff,2b,c2,ff,7f,ff,7f,fd", &m));
    EXPECT_EQ(m.priority, 2);
    EXPECT_EQ(m.pgn, 127250u);
    EXPECT_EQ(m.source, 15);
    EXPECT_EQ(m.destination, 255);
    EXPECT_EQ(m.data, (std::vector<uint8_t>{0xFF, 0x2B, 0xC2, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD}));
    EXPECT_EQ(m.time_us % 1000000, 78000u);
    EXPECT_FALSE(canlog_parse_message("2016-04-09T16:41:09.078Z,2,127250,15,255,8,ff,2b", &m))
        << "fewer bytes than the length says";
    EXPECT_FALSE(canlog_parse_message("2016-04-09T16:41:09.078Z,0,262161,0,0,1,01", &m))
        << "not a PGN";
}

// helmsim's commands against a bus started here.
class CanTools : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(canbus_start(dir.path())); }
    void TearDown() override { canbus_stop(); }
    int helmsim(const std::string& args, std::string* out = nullptr) {
        const std::string cmd = binary_path("sim/helmsim") + " " + args + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        std::string text;
        char buf[256];
        while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr)
            text += buf;
        const int status = p != nullptr ? pclose(p) : -1;
        if (out != nullptr) *out = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A node of the test's own, known to the bus when this returns.
    int listener() {
        const int before = canbus_clients(1);
        const int fd = simbus_connect(dir.at("run/can1").c_str(), "listener");
        for (int i = 0; i < 200 && canbus_clients(1) == before; ++i)
            usleep(1000);
        return fd;
    }
    std::vector<CanFrame> drain(int fd, size_t want, int ms = 2000) {
        std::vector<CanFrame> got;
        const uint32_t start = clock_ms();
        while (got.size() < want && clock_ms() - start < static_cast<uint32_t>(ms)) {
            struct pollfd p = {fd, POLLIN, 0};
            poll(&p, 1, 20);
            CanFrame f;
            while (can_io_read(fd, &f, nullptr, nullptr))
                got.push_back(f);
        }
        return got;
    }
    TempDir dir;
};

TEST_F(CanTools, CansendPutsOneFrameOnTheBus) {
    const int fd = listener();
    EXPECT_EQ(helmsim("cansend " + dir.path() + " 18EEFF80#0011"), 0);
    const auto got = drain(fd, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(canlog_format_candump(got[0], 0, "can1"), "(0000000000.000000) can1 18EEFF80#0011");
    EXPECT_EQ(helmsim("cansend " + dir.path() + " 18EEFF80#001"), 2);
    close(fd);
}

TEST_F(CanTools, CanplayReplaysEachFormatAndCandumpPrintsIt) {
    const std::string data = std::string(HELM_DATA_DIR) + "/n2k/";
    const int fd = listener();
    // The candump sample frame for frame.
    EXPECT_EQ(helmsim("canplay " + dir.path() + " " + data + "candump-fast.txt --fast"), 0);
    std::ifstream in(data + "candump-fast.txt");
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);) {
        CanLogFrame f;
        ASSERT_TRUE(canlog_parse_candump(line.c_str(), &f, nullptr));
        expected.push_back(canlog_format_candump(f.frame, 0, "can1"));
    }
    const auto got = drain(fd, expected.size());
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(canlog_format_candump(got[i], 0, "can1"), expected[i]);

    // Message lines: a long message leaves as a fast packet.
    const std::string lines = dir.at("messages.txt");
    write_file(lines,
               "2016-04-09T16:41:09.078Z,2,127250,15,255,8,ff,2b,c2,ff,7f,ff,7f,fd\n"
               "2016-04-09T16:41:09.088Z,2,127489,16,255,26,00,ff,ff,ff,ff,75,7e,ff,ff,ff,7f,"
               "33,10,00,00,ff,ff,ff,ff,ff,00,00,00,00,7f,7f\n");
    std::string out;
    EXPECT_EQ(helmsim("canplay " + dir.path() + " " + lines, &out), 0) << out;
    const auto frames = drain(fd, 5);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].id, 0x09F1120Fu);
    EXPECT_EQ(frames[1].data[0], 0x00);
    EXPECT_EQ(frames[1].data[1], 26) << "first frame of the fast packet";
    EXPECT_EQ(frames[4].data[0], 0x03);

    // candump prints what others put on the bus.
    std::string dump;
    std::thread dumper([&] { helmsim("candump " + dir.path() + " --count 2 --seconds 5", &dump); });
    for (int i = 0; i < 400 && canbus_clients(1) < 2; ++i)
        usleep(5000);
    EXPECT_EQ(helmsim("cansend " + dir.path() + " 123#01"), 0);
    EXPECT_EQ(helmsim("cansend " + dir.path() + " 09F20101#A0"), 0);
    dumper.join();
    // "(seconds.micros) can1 ID#DATA", ten digits of seconds, six of microseconds.
    unsigned long long seconds = 0, micros = 0;
    char first[32] = {}, second[32] = {};
    ASSERT_EQ(std::sscanf(dump.c_str(), "(%10llu.%6llu) can1 %31s\n(%*10u.%*6u) can1 %31s",
                          &seconds, &micros, first, second),
              4)
        << dump;
    EXPECT_EQ(dump[11], '.');
    EXPECT_EQ(dump[18], ')');
    EXPECT_STREQ(first, "123#01");
    EXPECT_STREQ(second, "09F20101#A0");
    EXPECT_GT(seconds, 1600000000u) << "the receive time stamp";
    close(fd);
}

TEST_F(CanTools, CanfaultNamesTheNodeAndTheBusAnswers) {
    const int fd = listener();
    std::string out;
    EXPECT_EQ(helmsim("canfault " + dir.path() + " unplug listener", &out), 0) << out;
    EXPECT_EQ(helmsim("cansend " + dir.path() + " 123#01"), 0);
    EXPECT_TRUE(drain(fd, 1, 300).empty()) << "an unplugged node hears nothing";
    EXPECT_EQ(helmsim("canfault " + dir.path() + " restore listener"), 0);
    EXPECT_EQ(helmsim("cansend " + dir.path() + " 123#02"), 0);
    EXPECT_EQ(drain(fd, 1).size(), 1u);
    EXPECT_EQ(helmsim("canfault " + dir.path() + " melt"), 2);
    EXPECT_EQ(helmsim("fault " + dir.path() + " 0 117 on", &out), 1) << "no simulated nodes here";
    EXPECT_NE(out.find("no simulated nodes"), std::string::npos) << out;
    close(fd);
}

}  // namespace
