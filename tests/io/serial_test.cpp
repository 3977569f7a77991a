#include "io/serial.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <cstdlib>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "os/clock.h"
#include "os/root.h"
#include "os/thread.h"
#include "sim/board/ioboard_sim_pty.h"
#include "tests/support/test_support.h"

namespace {

// Ports are closed before the terminals they are attached to, and the root is reset last. Closing
// runs over the whole port range, so tests need not track what they opened.
class SerialTest : public ::testing::Test {
  protected:
    void SetUp() override { root_set(root.path().c_str()); }
    void TearDown() override {
        for (int port = 0; port < SERIAL_PORT_COUNT; ++port)
            serial_close(port);
        for (SimPty& p : ptys)
            ioboard_sim_pty_close(&p);
        root_set(nullptr);
    }
    // The reference points into a vector, so a further call may move the element and leave it
    // dangling. Finish with one link before making the next.
    SimPty& link(const std::string& device) {
        ptys.emplace_back();
        EXPECT_TRUE(ioboard_sim_pty_open(&ptys.back(), root.at(device)));
        return ptys.back();
    }
    static void put(const SimPty& p, const std::string& bytes) {
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_EQ(write(p.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    static std::string drain(const SimPty& p, int wait_ms) {
        std::string out;
        char buf[4096];
        pollfd fd{p.master, POLLIN, 0};
        // wait_ms is the silence that ends the collection, not a limit on the total time.
        while (poll(&fd, 1, wait_ms) > 0) {
            const ssize_t n = read(p.master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    TempDir root;
    std::vector<SimPty> ptys;
};

// With one device present at a time, success proves which name was tried: port 1 uses ttyUSB,
// ports 2 and 3 use ttySP, and ports 0 and 4 do not open.
TEST_F(SerialTest, PortIndexChoosesTheDeviceName) {
    struct Case {
        int port;
        const char* device;  // the only device present
        int opens;
    };
    const Case cases[] = {
        {1, "dev/ttyUSB1", 1}, {3, "dev/ttySP3", 1},  {2, "dev/ttySP2", 1},
        {0, "dev/ttySP0", 0},  {2, "dev/ttyUSB2", 0}, {4, "dev/ttySP4", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + " with " + c.device);
        SimPty& p = link(c.device);
        EXPECT_EQ(serial_open(c.port, SERIAL_BAUD_115200, 1, 0, 0, nullptr), c.opens);
        serial_close(c.port);
        ioboard_sim_pty_close(&p);
    }
    // Cleared first, so that ENOENT must come from this call.
    errno = 0;
    EXPECT_EQ(serial_open(1, SERIAL_BAUD_115200, 1, 0, 0, nullptr), 0);
    EXPECT_EQ(errno, ENOENT);  // the caller prints the system's reason
}

TEST_F(SerialTest, LineIsConfiguredRaw) {
    struct Case {
        const char* name;
        int baud, data8, stop, parity;
        speed_t speed;
        tcflag_t cflag;  // stop and odd-parity bits
    };
    // The pty driver forces CS8 | CREAD and drops PARENB, so the size and parity choices show
    // only in CSTOPB and PARODD here.
    const Case cases[] = {
        {"115200 8N1", 9, 1, 0, 0, B115200, 0},
        {"code 13 is 1200", 13, 1, 0, 0, B1200, 0},
        {"negative code is 1200", -1, 1, 0, 0, B1200, 0},
        {"110 7O2", 0, 0, 1, 1, B110, CSTOPB | PARODD},
        {"921600 8E1", 12, 1, 2, 7, B921600, 0},
    };
    const SimPty& p = link("dev/ttySP2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(serial_open(2, c.baud, c.data8, c.stop, c.parity, nullptr), 1);
        termios tio{};
        // Attributes belong to the terminal and not to a descriptor, so the simulator's slave
        // descriptor shows what serial_open set through its own.
        ASSERT_EQ(tcgetattr(p.slave, &tio), 0);
        // qemu-user's translation of the terminal attributes loses the line speed.
        if (std::getenv("HELM_EMULATED_CPU") == nullptr) {
            EXPECT_EQ(cfgetospeed(&tio), c.speed);
            EXPECT_EQ(cfgetispeed(&tio), c.speed);
        }
        EXPECT_EQ(tio.c_cflag & (CSTOPB | PARODD), c.cflag);
        EXPECT_EQ(tio.c_cflag & CLOCAL, 0u);
        EXPECT_EQ(tio.c_lflag, 0u);
        EXPECT_EQ(tio.c_iflag, 0u);
        EXPECT_EQ(tio.c_oflag, 0u);
        // With VMIN and VTIME both 0 a read returns at once with whatever is there, so the driver
        // adds no waiting of its own.
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
}

TEST_F(SerialTest, TimedReadReturnsWhatArrivedAndTimesOut) {
    const SimPty& p = link("dev/ttySP2");
    ASSERT_EQ(serial_open(2, SERIAL_BAUD_115200, 1, 0, 0, nullptr), 1);
    uint8_t buf[64];
    // A value other than 0 shows that a timeout really writes the count.
    int count = 99;

    const uint32_t t0 = clock_ms();
    EXPECT_EQ(serial_read_timeout(2, buf, sizeof buf, 100, &count), 0);
    EXPECT_EQ(count, 0);
    // One millisecond of slack allows for the clock's rounding.
    EXPECT_GE(clock_ms() - t0, 99u);

    put(p, "$W*57\r");
    EXPECT_EQ(serial_read_timeout(2, buf, 0, 0, &count), 0);  // timeout 0 does not read
    ASSERT_EQ(serial_read_timeout(2, buf, sizeof buf, 1000, &count), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(count)), "$W*57\r");

    put(p, "stale");
    // The bytes must have reached the input queue before the flush, or they would arrive after it
    // and be read below.
    os_sleep_ms(20);
    EXPECT_EQ(serial_flush(2, 1, 0), 1);
    EXPECT_EQ(serial_read_timeout(2, buf, sizeof buf, 50, &count), 0);
}

TEST_F(SerialTest, WriteIsOneCallAndPartialIsAFailure) {
    const SimPty& p = link("dev/ttySP2");
    ASSERT_EQ(serial_open(2, SERIAL_BAUD_115200, 1, 0, 0, nullptr), 1);
    EXPECT_EQ(serial_write(2, "$x*9C\r", 6), 1);
    EXPECT_EQ(drain(p, 200), "$x*9C\r");
    // Nobody reads the master, so the line's buffer fills and the non-blocking write stops short.
    const std::vector<uint8_t> big(1 << 20, 'A');
    EXPECT_EQ(serial_write(2, big.data(), big.size()), 0);
    EXPECT_EQ(serial_write(1, "x", 1), 0);  // closed port
}

// The callback gets no context argument, so the counts are global. They are atomic because the
// reader thread adds to them while the test polls.
std::atomic<int> g_a_bytes{0};
std::atomic<int> g_b_bytes{0};
void count_a(const uint8_t*, int n) {
    g_a_bytes += n;
}
void count_b(const uint8_t*, int n) {
    g_b_bytes += n;
}

bool wait_for(const std::atomic<int>& value, int want) {
    for (int i = 0; i < 2000 && value.load() < want; ++i)
        os_sleep_ms(5);
    return value.load() >= want;
}

bool eventually_true(const std::atomic<bool>& flag) {
    for (int i = 0; i < 2000 && !flag.load(); ++i)
        os_sleep_ms(5);
    return flag.load();
}

TEST_F(SerialTest, ReaderThreadFeedsTheCallbackAndReopenReplacesIt) {
    const SimPty& p = link("dev/ttySP3");
    g_a_bytes = 0;
    g_b_bytes = 0;
    ASSERT_EQ(serial_open(3, SERIAL_BAUD_115200, 1, 0, 0, count_a), 1);
    put(p, "line one\r");
    EXPECT_TRUE(wait_for(g_a_bytes, 9));

    ASSERT_EQ(serial_open(3, SERIAL_BAUD_115200, 1, 0, 0, count_b), 1);
    const int a_before = g_a_bytes.load();
    put(p, "line two\r");
    // Each byte is read once: the new reader having all of them, the old one had none.
    EXPECT_TRUE(wait_for(g_b_bytes, 9));
    EXPECT_EQ(g_b_bytes.load(), 9);
    EXPECT_EQ(g_a_bytes.load(), a_before);

    EXPECT_EQ(serial_close(3), 1);
    EXPECT_EQ(serial_close(3), 1);
    // Closed, the port is read by nobody; the next open discards what came meanwhile, so only
    // the bytes after it reach the callback.
    put(p, "after close");
    ASSERT_EQ(serial_open(3, SERIAL_BAUD_115200, 1, 0, 0, count_b), 1);
    put(p, "more\r");
    EXPECT_TRUE(wait_for(g_b_bytes, 14));
    EXPECT_EQ(g_b_bytes.load(), 14);
}

// The callback of the first chunk holds the reader until the test lets it go, so that bytes
// sent meanwhile wait on the line where a polled read could take them.
std::atomic<bool> g_reader_held{false};
std::atomic<bool> g_release_reader{false};
std::atomic<int> g_held_bytes{0};
void hold_first_chunk(const uint8_t*, int n) {
    if (g_held_bytes.fetch_add(n) == 0) {
        g_reader_held = true;
        while (!g_release_reader.load())
            os_sleep_ms(1);
    }
}

TEST_F(SerialTest, APortWithACallbackRefusesAPolledReadAndKeepsItsBytes) {
    const SimPty& p = link("dev/ttySP3");
    g_reader_held = false;
    g_release_reader = false;
    g_held_bytes = 0;
    ASSERT_EQ(serial_open(3, SERIAL_BAUD_115200, 1, 0, 0, hold_first_chunk), 1);
    put(p, "a");
    ASSERT_TRUE(eventually_true(g_reader_held));
    put(p, "xy");
    uint8_t buf[8];
    int count = 5;
    EXPECT_EQ(serial_read_timeout(3, buf, sizeof buf, 200, &count), 0);
    EXPECT_EQ(count, 0);
    g_release_reader = true;
    EXPECT_TRUE(wait_for(g_held_bytes, 3)) << "the bytes stayed for the reader";
    EXPECT_EQ(g_held_bytes.load(), 3);
}

}  // namespace
