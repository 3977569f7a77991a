// The link, the firmware update and the reports end to end, against the simulated board on a
// pty below a device root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/ioboard.h"
#include "io/ioboard_protocol.h"
#include "io/serial.h"
#include "os/clock.h"
#include "os/root.h"
#include "os/thread.h"
#include "platform/identity.h"
#include "sim/board/ioboard_firmware_image.h"
#include "sim/board/ioboard_sim.h"
#include "tests/support/test_support.h"

namespace {

// Polls on the calling thread about every 10 ms. The condition is tested before the clock, so it
// runs at least once even with a limit of 0, and once more after the last sleep. The unsigned
// subtraction keeps the elapsed time right when the millisecond counter wraps.
bool eventually(const std::function<bool()>& done, uint32_t ms) {
    const uint32_t start = clock_ms();
    while (!done()) {
        if (clock_ms() - start > ms) return false;
        os_sleep_ms(10);
    }
    return true;
}

// Steps on by one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa". A multi-line message counts only where its lines stand next to each other in the output,
// which lets callers check their order as well.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// An image that is erased but for the given bytes and the trailer, so that an update sends
// few program commands.
std::vector<uint8_t> sparse_image(int version, std::vector<std::pair<size_t, uint8_t>> bytes) {
    std::vector<uint8_t> image(IOBOARD_IMAGE_SIZE, 0xFF);
    for (const auto& [offset, value] : bytes)
        image[offset] = value;
    // The trailer goes in after the listed bytes, so a caller's byte at one of these offsets is
    // overwritten. The length is stored high byte first: 0x7D, 0xFB is 0x7DFB, or 32251 bytes.
    image[IOBOARD_TRAILER_VERSION] = static_cast<uint8_t>(version);
    image[IOBOARD_TRAILER_LENGTH] = 0x7D;
    image[IOBOARD_TRAILER_LENGTH + 1] = 0xFB;
    // Sealing has to come last, once the content is final. A test that changes the image
    // afterwards does so to get a trailer that no longer fits.
    ioboard_firmware_seal(&image);
    return image;
}

// One valid reading strictly within 0.01 of the wanted value is enough; it does not check that the
// value stays there. Smoothed values need this wait because they approach the target over several
// reports.
bool settles_to(int input, float want) {
    return eventually(
        [=] {
            float v = 0;
            return ioboard_get_input(input, &v) == 1 && v > want - 0.01f && v < want + 0.01f;
        },
        5000);
}

// The port's system calls, the system's own except that a test may hold the writes that start
// with a given text, or the opens after the first few, until it lets them go: a write or an open
// that takes its time, as a slow line or driver would.
struct Planted {
    std::mutex lock;
    std::condition_variable changed;
    std::string held_writes;  // what a held write starts with; empty for none
    int opens_passed = -1;    // opens let through before the rest are held; -1: none held
    int waiting = 0;          // calls waiting for the hold to end
};
Planted g_planted;

void planted_wait(bool held) {
    Planted& p = g_planted;
    std::unique_lock<std::mutex> hold(p.lock);
    if (!held) return;
    ++p.waiting;
    p.changed.notify_all();
    p.changed.wait(hold, [&] { return p.held_writes.empty() && p.opens_passed < 0; });
    --p.waiting;
}

ssize_t planted_write(int fd, const void* from, size_t count) {
    bool held;
    {
        std::lock_guard<std::mutex> hold(g_planted.lock);
        const std::string& text = g_planted.held_writes;
        held = !text.empty() && count >= text.size() &&
               std::memcmp(from, text.data(), text.size()) == 0;
    }
    planted_wait(held);
    return SERIAL_SYSTEM_OPS.write(fd, from, count);
}

int planted_open(const char* path, int flags) {
    bool held;
    {
        std::lock_guard<std::mutex> hold(g_planted.lock);
        held = g_planted.opens_passed == 0;
        if (g_planted.opens_passed > 0) --g_planted.opens_passed;
    }
    planted_wait(held);
    return SERIAL_SYSTEM_OPS.open(path, flags);
}

constexpr SerialOps kPlantedOps = {planted_open, planted_write};

void let_go() {
    {
        std::lock_guard<std::mutex> hold(g_planted.lock);
        g_planted.held_writes.clear();
        g_planted.opens_passed = -1;
    }
    g_planted.changed.notify_all();
}

bool a_call_is_held() {
    std::unique_lock<std::mutex> hold(g_planted.lock);
    return g_planted.changed.wait_for(hold, std::chrono::seconds(30),
                                      [] { return g_planted.waiting > 0; });
}

class LinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_set(root.path().c_str());
        set_product(0);
        ioboard_forget_probe();
    }
    void TearDown() override {
        let_go();
        ioboard_stop();
        ioboard_sim_stop();
        serial_set_ops(nullptr);
        if (capturing) {
            const std::string out = end_capture();
            if (HasFailure()) std::fputs(out.c_str(), stderr);
        }
        root_set(nullptr);
        identity_forget();
    }
    void set_product(uint32_t product) {
        std::vector<uint8_t> id(16, 0);
        for (int i = 0; i < 4; ++i)
            id[4 + i] = static_cast<uint8_t>(product >> (8 * i));
        write_file(root.at("sys/uid/otp/id.bin"), id);
        identity_forget();
    }
    void carry(const std::vector<uint8_t>& image, uint32_t product = 0) {
        write_file(root.at("app/bin/ioboard" + std::to_string(product) + ".bin"), image);
    }
    void start_board(const SimBoardConfig& config) {
        ASSERT_TRUE(ioboard_sim_start(root.at("dev/ttySP2"), config));
    }
    // A board that already runs the carried application, streaming.
    void start_streaming(SimBoardConfig config = {}, uint32_t product = 0) {
        const std::vector<uint8_t> image = sparse_image(3, {{0, 1}});
        carry(image, product);
        config.image = image;
        start_board(config);
        ASSERT_EQ(ioboard_init(), 1);
        ASSERT_TRUE(eventually(streaming, 5000));
    }
    // Standard output goes to a file from here on, readable while the link prints.
    void capture() {
        std::fflush(stdout);
        saved_stdout = dup(STDOUT_FILENO);
        const int fd = open(root.at("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        close(fd);
        capturing = true;
    }
    std::string captured() {
        std::fflush(stdout);
        return read_file(root.at("stdout.txt"));
    }
    // Waits until the link has printed what `times` times; false after timeout_ms.
    bool printed(const std::string& what, int times, uint32_t timeout_ms) {
        return eventually([&] { return count_of(captured(), what) >= times; }, timeout_ms);
    }
    std::string end_capture() {
        const std::string out = captured();
        dup2(saved_stdout, STDOUT_FILENO);
        close(saved_stdout);
        capturing = false;
        return out;
    }
    // Stops the link and returns what it printed.
    std::string stop_and_output() {
        ioboard_stop();
        const std::string out = end_capture();
        // Failures reported while stdout was captured would be lost with it.
        if (HasFailure()) std::fputs(out.c_str(), stderr);
        return out;
    }
    // Waits until the board has sent n more reports, checking at every look that the link
    // still streams; false when it fell back or the reports did not come within ten seconds.
    static bool streams_through_reports(int n) {
        const int until = ioboard_sim_stats().reports + n;
        return eventually(
                   [&] {
                       if (!streaming()) return true;
                       return ioboard_sim_stats().reports >= until;
                   },
                   10000) &&
               streaming();
    }
    static bool streaming() { return ioboard_data_valid() == 1; }
    TempDir root;
    bool capturing = false;
    int saved_stdout = -1;
};

TEST_F(LinkTest, BlankBoardIsFlashedStartedAndStreams) {
    const std::vector<uint8_t> image = sparse_image(7, {{0, 0x12}, {1, 0x34}, {0x1000, 0x56}});
    carry(image);
    start_board(SimBoardConfig{});
    capture();
    ASSERT_EQ(ioboard_init(), 1);
    EXPECT_EQ(ioboard_init(), 1);  // already running
    ASSERT_TRUE(eventually(streaming, 10000));

    const SimBoardStats stats = ioboard_sim_stats();
    // The numbers fit together: 42 sectors of 0x300 bytes are 32256 bytes, the whole programmed
    // part, from 0x7C00 up to 0xF9FF. Erasing begins with the top sector and works down.
    EXPECT_EQ(stats.erases, 42);
    EXPECT_EQ(stats.erase_log.front(), 0xF700u);
    EXPECT_EQ(stats.erase_log.back(), 0x7C00u);
    // Only bytes that differ from erased flash are programmed.
    EXPECT_EQ(static_cast<size_t>(stats.programs), ioboard_firmware_programmed_bytes(image));
    // Three listed bytes, the version and two length bytes make 6, which leaves room for 2
    // checksum bytes. It is an upper limit because a checksum byte that happens to be 0xFF needs
    // no program command.
    EXPECT_LE(stats.programs, 8);
    EXPECT_EQ(stats.checksums, 1);
    // Checks the place as well as the value: the field must begin at offset 20 of the status text.
    EXPECT_EQ(ioboard_sim_control("status").find("application=7"), 3u + 17u);
    // Sub-state 0 sends the bank count last sent (0), the next turn the requested one.
    ASSERT_GE(stats.t_log.size(), 2u);
    // The two digits after the star are the low byte of the sum of all characters up to and
    // including it: 0x24 + 0x54 + 0x2C + 0x30 + 0x2A = 0xFE. With "1" in place of "0" the sum is
    // one higher, 0xFF.
    EXPECT_EQ(stats.t_log[0], "$T,0*FE");
    EXPECT_EQ(stats.t_log[1], "$T,1*FF");

    uint8_t boot = 0, app = 0;
    EXPECT_EQ(ioboard_get_versions(&boot, &app), 1);
    EXPECT_EQ(boot, 3);
    EXPECT_EQ(app, 7);
    EXPECT_EQ(ioboard_is_flashing(), 0);
    const std::string out = stop_and_output();
    // Version 255 is the erased byte 0xFF read as a number, which is how a blank board shows up.
    EXPECT_EQ(count_of(out, "I/O Board: Update Check - Bootloader v3, Application v255\n"), 1);
    EXPECT_EQ(count_of(out, "I/O Board: Flashing new Application v7...\n"), 1);
    EXPECT_EQ(count_of(out, "I/O Board: Succeeded flashing new Application v7\n"), 1);
    EXPECT_EQ(count_of(out, "I/O Board: Init - Bootloader v3, Application v7, Hardware 0x02\n"), 1);
}

TEST_F(LinkTest, BoardIsBroughtToTheCarriedVersionInEitherDirection) {
    struct Case {
        int board, carried;
        bool flashed;
    };
    // Any difference in version leads to an update, so a board at 9 goes back to 7 just as one at
    // 5 goes up. In the 7 and 7 case the first image byte still differs, which shows that the
    // version decides and not the content.
    const Case cases[] = {{9, 7, true}, {5, 7, true}, {7, 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "board v" << c.board << ", file v" << c.carried);
        SetUp();
        carry(sparse_image(c.carried, {{0, 0x01}}));
        SimBoardConfig config;
        config.image = sparse_image(c.board, {{0, 0x02}});
        start_board(config);
        ASSERT_EQ(ioboard_init(), 1);
        ASSERT_TRUE(eventually(streaming, 10000));
        EXPECT_EQ(ioboard_sim_stats().erases, c.flashed ? 42 : 0);
        uint8_t app = 0;
        ioboard_get_versions(nullptr, &app);
        EXPECT_EQ(app, c.carried);
        TearDown();
    }
}

TEST_F(LinkTest, FailedUpdateStepsAreRetriedFromTheFirstSector) {
    const std::vector<uint8_t> image = sparse_image(4, {{0x10, 0xA5}, {0x20, 0x5A}});
    struct Case {
        const char* fault;
        const char* message;
    };
    // Fault addresses are flash addresses, 0x7C00 plus the image offset: 0x7C10 and 0x7C20 hit the
    // two bytes listed in the image, which are sure to be programmed. 0x7F00 is the last sector
    // but one, so that erase fails after most of the flash is already blank. A corrupted byte
    // passes programming and is caught only by the checksum.
    const Case cases[] = {
        {"erase-fail 0x7F00 1",
         "I/O Board: Failed to erase flash sector!\n"
         "I/O Board: Failed to erase flash!\n"},
        {"program-fail 0x7C20 1",
         "I/O Board: Failed to program flash byte!\n"
         "I/O Board: Failed to program flash!\n"},
        {"program-mute 0x7C10 1",
         "I/O Board: Timeout receiving data!\n"
         "I/O Board: Failed to program flash byte!\n"},
        {"program-corrupt 0x7C20 1", "I/O Board: Failed to verify flash checksum!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        SetUp();
        carry(image);
        start_board(SimBoardConfig{});
        ASSERT_EQ(ioboard_sim_control(c.fault), "ok");
        capture();
        ASSERT_EQ(ioboard_init(), 1);
        ASSERT_TRUE(eventually(streaming, 15000));
        const std::string out = stop_and_output();
        EXPECT_EQ(count_of(out, c.message), 1) << out;
        EXPECT_EQ(count_of(out, "I/O Board: Failed flashing new Application v4\n"), 1);
        EXPECT_EQ(count_of(out, "I/O Board: Succeeded flashing new Application v4\n"), 1);
        // The second attempt started over with the first sector and erased all 42.
        const std::vector<uint32_t>& log = ioboard_sim_stats().erase_log;
        // The first entry is the start of the failed attempt, so the search begins after it. The
        // next 0xF700 marks the second attempt, and everything from there to the end must be one
        // full round of 42.
        const auto restart = std::find(log.begin() + 1, log.end(), 0xF700u);
        ASSERT_NE(restart, log.end());
        EXPECT_EQ(log.end() - restart, 42);
        TearDown();
    }
}

TEST_F(LinkTest, AStopDuringAnUpdateAbandonsIt) {
    // Every byte to program: an update of minutes.
    std::vector<std::pair<size_t, uint8_t>> bytes;
    for (size_t a = 0; a < IOBOARD_TRAILER_VERSION; ++a)
        bytes.emplace_back(a, static_cast<uint8_t>(a));
    const std::vector<uint8_t> image = sparse_image(8, bytes);
    carry(image);
    start_board(SimBoardConfig{});
    capture();
    ASSERT_EQ(ioboard_init(), 1);
    // Waiting for more than ten program commands puts the stop in the middle of programming, with
    // the erasing done.
    ASSERT_TRUE(eventually([] { return ioboard_sim_stats().programs > 10; }, 20000));
    ioboard_stop();
    const std::string out = stop_and_output();
    EXPECT_LT(static_cast<size_t>(ioboard_sim_stats().programs),
              ioboard_firmware_programmed_bytes(image));
    // An abandoned update is reported as failed, like one the board refused. The second stop
    // inside stop_and_output finds the link already stopped and does no harm.
    EXPECT_EQ(count_of(out, "I/O Board: Failed flashing new Application v8\n"), 1) << out;
    EXPECT_EQ(ioboard_is_flashing(), 0);
}

TEST_F(LinkTest, WithoutFileABlankBoardIsNeverStarted) {
    start_board(SimBoardConfig{});
    capture();
    ASSERT_EQ(ioboard_init(), 1);
    // Each look for the board ends with the same answer; after the third it is still blank.
    const std::string no_file =
        "I/O Board: Application cannot be flashed as no firmware file present!\n";
    EXPECT_TRUE(printed(no_file, 3, 20000));
    EXPECT_EQ(ioboard_data_valid(), 0);
    EXPECT_EQ(ioboard_get_versions(nullptr, nullptr), 0);
    const std::string out = stop_and_output();
    EXPECT_EQ(count_of(out, "I/O Board: Failed to open firmware file /app/bin/ioboard0.bin!\n"), 1);
    EXPECT_EQ(ioboard_sim_stats().starts, 0);
}

TEST_F(LinkTest, UnusableFirmwareFilesCountAsMissing) {
    std::vector<uint8_t> bad_sum = sparse_image(6, {{0, 0x11}});
    bad_sum[IOBOARD_TRAILER_SUM_LOW] ^= 0x40;
    std::vector<uint8_t> too_long_l = sparse_image(6, {{0, 0x11}});
    too_long_l[IOBOARD_TRAILER_LENGTH] = 0x90;
    // One byte past the programmed part (which ends with the trailer) is summed but never
    // flashed.
    std::vector<uint8_t> past_programmed = sparse_image(6, {{0, 0x11}});
    past_programmed[IOBOARD_TRAILER_LENGTH] = 0x7E;
    past_programmed[IOBOARD_TRAILER_LENGTH + 1] = 0x01;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool loaded;
        const char* message;  // "" when nothing is printed about the file
    };
    const Case cases[] = {
        {"one byte short", std::vector<uint8_t>(IOBOARD_IMAGE_SIZE - 1, 0xFF), false, ""},
        {"one byte long", std::vector<uint8_t>(IOBOARD_IMAGE_SIZE + 1, 0xFF), false, ""},
        {"length beyond the image", too_long_l, false,
         "I/O Board: Firmware file /app/bin/ioboard0.bin covers 37115 bytes, more than the "
         "image!\n"},
        {"length beyond the programmed part", past_programmed, false,
         "I/O Board: Firmware file /app/bin/ioboard0.bin covers 32257 bytes, more than the 32256 "
         "programmed!\n"},
        {"wrong checksum is corrected", bad_sum, true,
         "I/O Board: Checksums in firmware file /app/bin/ioboard0.bin corrected\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        carry(c.file);
        start_board(SimBoardConfig{});
        capture();
        ASSERT_EQ(ioboard_init(), 1);
        if (c.loaded) {
            // The corrected checksum is what the board's own sum is checked against.
            EXPECT_TRUE(eventually(streaming, 10000));
        } else {
            EXPECT_TRUE(printed("no firmware file present", 2, 20000));
            EXPECT_EQ(ioboard_data_valid(), 0);
        }
        const std::string out = stop_and_output();
        EXPECT_EQ(count_of(out, "irmware file /app"), *c.message == '\0' ? 0 : 1) << out;
        if (*c.message != '\0') {
            EXPECT_EQ(count_of(out, c.message), 1) << out;
        }
        EXPECT_EQ(count_of(out, "no firmware file present"),
                  c.loaded ? 0 : count_of(out, "Update Check"));
        TearDown();
    }
}

// A FIFO in place of the image would hold start-up in its open, with the watchdog armed, until
// something wrote to it: it counts as no file, and a board with an application streams.
TEST_F(LinkTest, AFifoInPlaceOfTheFirmwareFileCountsAsMissing) {
    make_dirs(root.at("app/bin"));
    const std::string fifo = root.at("app/bin/ioboard0.bin");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    SimBoardConfig config;
    config.image = sparse_image(3, {{0, 1}});
    start_board(config);
    capture();
    std::atomic<bool> returned{false};
    std::thread start([&returned] {
        EXPECT_EQ(ioboard_init(), 1);
        returned = true;
    });
    const bool in_time = eventually([&returned] { return returned.load(); }, 30000);
    if (!in_time) close(open(fifo.c_str(), O_WRONLY));  // lets the open through
    start.join();
    EXPECT_TRUE(in_time);
    EXPECT_TRUE(eventually(streaming, 10000));
    const std::string out = stop_and_output();
    EXPECT_EQ(count_of(out, "I/O Board: Failed to open firmware file /app/bin/ioboard0.bin!\n"), 1)
        << out;
}

TEST_F(LinkTest, BoardThatStaysInItsBootloaderIsNeverTakenForRunning) {
    // The board claims an application it does not have, so "$x" leaves it in the bootloader.
    carry(sparse_image(5, {{0, 1}}));
    start_board(SimBoardConfig{});
    ASSERT_EQ(ioboard_sim_control("app-version 5"), "ok");
    capture();
    ASSERT_EQ(ioboard_init(), 1);
    // Started twice, found in its bootloader each time.
    EXPECT_TRUE(
        printed("I/O Board: Init - Bootloader v3, Application v5, Hardware 0x02\n", 2, 20000));
    EXPECT_EQ(ioboard_data_valid(), 0);
    stop_and_output();
    EXPECT_EQ(ioboard_sim_stats().erases, 0);
}

TEST_F(LinkTest, ReportsReachTheAccessorsAndCorrectionsReachTheBoard) {
    SimBoardConfig config;
    config.scenario.battery = 13.8f;
    config.scenario.voltages[0] = 12.0f;
    config.scenario.inputs[4] = 2.5f;
    config.scenario.senders[2] = 150.0f;
    config.scenario.switches = {true, false, true, true};
    config.scenario.frequency = 50.0f;
    start_streaming(config);

    float v = 0;
    EXPECT_EQ(ioboard_get_battery(&v), 1);
    EXPECT_NEAR(v, 13.8f, 0.02f);
    EXPECT_EQ(ioboard_get_voltage(1, &v), 1);
    EXPECT_NEAR(v, 12.0f, 0.02f);
    // The readings and the references both settle through their smoothing from 0.
    EXPECT_TRUE(settles_to(5, 2.5f));
    EXPECT_EQ(ioboard_get_frequency(&v), 1);
    EXPECT_NEAR(v, 50.0f, 0.01f);
    int state = 0;
    uint16_t counter = 0;
    EXPECT_EQ(ioboard_get_switch4(&state, &counter), 1);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(ioboard_get_switch(2, &state, &counter), 1);
    EXPECT_EQ(state, 0);
    // Bank B is not streamed on one bank, and the keypad platform may not ask for two.
    EXPECT_EQ(ioboard_select_banks(1), 0);
    EXPECT_EQ(ioboard_sim_control("status").find("banks=1") != std::string::npos, true);

    // The alarm output and a resistive sender: the board is corrected at its next reports.
    ASSERT_EQ(ioboard_set_output(2, 1), 1);
    ASSERT_EQ(ioboard_set_input_config(3, 1, 0), 1);
    ASSERT_EQ(ioboard_set_conversion_mode(2), 1);
    ASSERT_EQ(ioboard_set_filter(3, 1.0f), 1);
    EXPECT_TRUE(eventually(
        [] {
            float ohms = 0;
            return ioboard_get_input(3, &ohms) && ohms > 149.0f && ohms < 151.0f;
        },
        3000));
    EXPECT_EQ(ioboard_get_output(2), 1);
    const int config_commands = ioboard_sim_stats().config_commands;
    EXPECT_EQ(config_commands, 2);  // one E, one M; nothing after the board agrees
    // A second's reports after, each showing the board's agreement, none is answered.
    EXPECT_TRUE(streams_through_reports(40));
    EXPECT_EQ(ioboard_sim_stats().config_commands, config_commands);
}

TEST_F(LinkTest, LostAndBrokenLinksAreNoticedAndRecovered) {
    start_streaming();
    struct Case {
        const char* fault;
        bool stays_valid;
    };
    const Case cases[] = {
        {"silent", false},       {"off", false},    {"bad-checksum", false},
        {"wrong-length", false}, {"garbage", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(ioboard_sim_control(c.fault), "ok");
        if (c.stays_valid) {
            // Longer than the link's second without a valid report, it never falls back.
            EXPECT_TRUE(streams_through_reports(60));
        } else {
            EXPECT_TRUE(eventually([] { return !streaming(); }, 3000));
            float v = 0;
            EXPECT_EQ(ioboard_get_battery(&v), 0);
            EXPECT_EQ(v, -1.0f);
        }
        ASSERT_EQ(ioboard_sim_control("clear"), "ok");
        ASSERT_EQ(ioboard_sim_control("on"), "ok");
        EXPECT_TRUE(eventually(streaming, 6000));
    }
}

TEST_F(LinkTest, RepliesThatAreNoReportsAreReportedAsSuchAndStartOver) {
    start_streaming();
    capture();
    ASSERT_EQ(ioboard_sim_control("wrong-length"), "ok");
    // Looking for the board again, the link is in no sub-state of the running application.
    int state = 1, sub = 1;
    EXPECT_TRUE(eventually(
        [&] {
            ioboard_get_link_state(&state, &sub, nullptr);
            return state == 0;
        },
        5000));
    EXPECT_EQ(sub, 0);
    const std::string out = stop_and_output();
    EXPECT_GE(count_of(out, "I/O Board: Unknown reply ("), 1) << out;
    EXPECT_GE(count_of(out, "I/O Board: No valid report for a second!\n"), 1) << out;
    // Replies of the wrong length still arrive, so the link must complain about their content and
    // not about silence.
    EXPECT_EQ(count_of(out, "Timeout receiving data"), 0) << out;
}

TEST_F(LinkTest, TouchPlatformStreamsBothBanks) {
    // Must come before the board and the link start, as the product decides which firmware file is
    // used and whether a second bank may be selected. With product 0 the same selection is
    // refused.
    set_product(256);
    SimBoardConfig config;
    config.input_drop = 0.0f;
    config.scenario.voltages[6] = 24.0f;
    config.scenario.inputs[10] = 1.5f;
    start_streaming(config, 256);
    // The argument is not the number of banks: 1 asks for both, and the board's status then shows
    // banks=2.
    ASSERT_EQ(ioboard_select_banks(1), 1);
    EXPECT_TRUE(eventually(
        [] {
            float v = 0;
            return ioboard_get_voltage(7, &v) == 1 && v > 23.9f && v < 24.1f;
        },
        3000));
    EXPECT_TRUE(settles_to(11, 1.5f));
    EXPECT_NE(ioboard_sim_control("status").find("banks=2"), std::string::npos);
}

TEST_F(LinkTest, BespokeModeWithoutCalibrationFallsBackToFactoryTables) {
    start_streaming();
    capture();
    // Mode 3 is accepted at once even though no calibration exists. The fall back to 2 happens
    // later in the running link, hence the polling; 4 is refused straight away.
    ASSERT_EQ(ioboard_set_conversion_mode(3), 1);
    EXPECT_EQ(ioboard_set_conversion_mode(4), 0);
    EXPECT_TRUE(eventually(
        [] {
            int mode = 0;
            ioboard_get_conversion_mode(&mode);
            return mode == 2;
        },
        3000));
    const std::string out = stop_and_output();
    EXPECT_EQ(count_of(out, "IO Calib: Data Invalid!\n"), 1);
}

TEST_F(LinkTest, AbsentBoardIsReportedOnce) {
    capture();
    // The second call prints that no hardware was found but does not open the port again, which is
    // why the two messages are expected twice and once. Stopping a link that never ran still
    // returns 1.
    EXPECT_EQ(ioboard_init(), 0);
    EXPECT_EQ(ioboard_init(), 0);  // the probe's answer is kept
    EXPECT_EQ(ioboard_stop(), 1);
    const std::string out = stop_and_output();
    EXPECT_EQ(count_of(out,
                       "I/O Board: Probe failed to open UART port! (No such file or "
                       "directory)\n"),
              1);
    EXPECT_EQ(count_of(out, "I/O Board hardware not found!\n"), 2);

    // A port that opens but never answers is absent too.
    ioboard_forget_probe();
    start_board(SimBoardConfig{});
    // Switched off before the probe, so that the port opens and the version request goes
    // unanswered. The three messages are compared as one text and must follow each other directly.
    ioboard_sim_control("off");
    capture();
    EXPECT_EQ(ioboard_init(), 0);
    const std::string silent = stop_and_output();
    EXPECT_EQ(count_of(silent,
                       "I/O Board: Timeout receiving data!\n"
                       "I/O Board: Failed to get version information!\n"
                       "I/O Board hardware not found!\n"),
              1);
}

TEST_F(LinkTest, AccessorsRefuseOutOfRangeNumbersAndClampTheSetting) {
    float f = 5;
    uint8_t level = 9;
    int a = 0, b = 0;
    // No board is started here: range checks and settings work without a link. Inputs run from 1
    // to 14, so both neighbours 0 and 15 are refused, while 14 is accepted further down.
    EXPECT_EQ(ioboard_get_input(0, &f), 0);
    EXPECT_EQ(ioboard_get_input(15, &f), 0);
    EXPECT_EQ(ioboard_set_input_config(15, 1, 1), 0);
    EXPECT_EQ(ioboard_get_input_config(0, &a, &b), 0);
    EXPECT_EQ(ioboard_set_filter(0, 0.3f), 0);
    EXPECT_EQ(ioboard_set_output(9, 1), 0);
    EXPECT_EQ(ioboard_get_output_level(0, &level), 0);
    EXPECT_EQ(ioboard_get_voltage(9, &f), 0);
    EXPECT_EQ(ioboard_get_switch(4, &a, nullptr), 0);
    EXPECT_EQ(ioboard_set_output_level(8, 0x40), 1);
    EXPECT_EQ(ioboard_get_output_level(8, &level), 1);
    EXPECT_EQ(level, 0x40);
    // A level of 0x40 is neither 0 nor 1, yet the on/off view of the same output reads 1.
    EXPECT_EQ(ioboard_get_output(8), 1);
    EXPECT_EQ(ioboard_set_input_config(14, 1, 0), 1);
    EXPECT_EQ(ioboard_get_input_config(14, &a, &b), 1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(ioboard_set_output_setting(2), 1);
    // Not streaming: nothing is valid and the floats say so.
    EXPECT_EQ(ioboard_get_frequency(&f), 0);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(ioboard_get_battery_corrected(&f), 0);
    EXPECT_EQ(f, -1.0f);
    EXPECT_EQ(ioboard_get_switch(1, &a, nullptr), 0);
    // The variable still held 1 from the input configuration above, so the switch accessor must
    // have cleared it although it returned 0.
    EXPECT_EQ(a, 0);
}

// The main loop reaches the link only through its accessors, which take the link mutex: while the
// link writes a sentence that is slow to leave (held here), or start-up waits for the board or
// opens the port, every accessor still answers at once. Once let go, the link streams.
TEST_F(LinkTest, NoAccessorWaitsForAWriteToTheBoardOrForTheStart) {
    struct Case {
        const char* name;
        uint32_t product;
        bool streaming_first;  // the hold starts once the link streams; else before the start
        const char* held;      // the start of the sentence held, or "open" for the port's open
        void (*trigger)();     // what makes the link write it, when it streams already
    };
    const Case cases[] = {
        {"the probe's bootloader-entry command", 0, false, "$Z", nullptr},
        {"the port's open after the probe", 0, false, "open", nullptr},
        {"the bank count after the version check", 0, false, "$T,0", nullptr},
        {"a change of the bank count", 256, true, "$T,2", [] { ioboard_select_banks(1); }},
        {"a correction of the outputs", 0, true, "$E", [] { ioboard_set_output(2, 1); }},
        {"a correction of the inputs", 0, true, "$M", [] { ioboard_set_input_config(3, 1, 0); }},
    };
    serial_set_ops(&kPlantedOps);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_product(c.product);
        const std::vector<uint8_t> image = sparse_image(3, {{0, 1}});
        carry(image, c.product);
        SimBoardConfig config;
        config.image = image;
        start_board(config);
        auto hold = [&c] {
            std::lock_guard<std::mutex> lock(g_planted.lock);
            if (std::strcmp(c.held, "open") == 0) {
                g_planted.opens_passed = 1;  // the probe's
            } else {
                g_planted.held_writes = c.held;
            }
        };
        std::thread start;
        if (c.streaming_first) {
            ASSERT_EQ(ioboard_init(), 1);
            ASSERT_TRUE(eventually(streaming, 10000));
            hold();
            c.trigger();
        } else {
            hold();
            start = std::thread([] { EXPECT_EQ(ioboard_init(), 1); });
        }
        EXPECT_TRUE(a_call_is_held());

        std::atomic<bool> answered{false};
        std::thread main_loop([&answered] {
            uint8_t boot = 0, app = 0;
            int state = 0, sub = 0;
            ioboard_get_versions(&boot, &app);
            ioboard_get_link_state(&state, &sub, nullptr);
            ioboard_set_output(2, 1);
            ioboard_set_output(2, 0);
            ioboard_data_valid();
            answered = true;
        });
        EXPECT_TRUE(eventually([&answered] { return answered.load(); }, 30000));
        let_go();
        main_loop.join();
        if (start.joinable()) start.join();
        EXPECT_TRUE(eventually(streaming, 10000));
        ioboard_stop();
        ioboard_sim_stop();
        ioboard_forget_probe();
    }
}

}  // namespace
