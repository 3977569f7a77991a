// The CAN ports on the simulated bus of a device root, and the bus's semantics as nodes see
// them.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "can/can_io.h"
#include "can/canport.h"
#include "can/simbus.h"
#include "os/clock.h"
#include "os/root.h"
#include "sim/bus/canbus.h"
#include "tests/support/test_support.h"

namespace {

// The frame starts zeroed, so remote and timestamp_us stay 0 unless a test sets them. All of bytes
// is copied, so it must fit the data array.
CanFrame frame(uint32_t id, std::vector<uint8_t> bytes, bool extended = true) {
    CanFrame f{};
    f.id = id;
    f.extended = extended ? 1 : 0;
    f.length = static_cast<uint8_t>(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        f.data[i] = bytes[i];
    return f;
}

// A second node on the bus, outside the port module.
struct Peer {
    int fd = -1;
    SimBusController controller;
    // Returns once the bus knows the node, so that it hears every frame sent after.
    Peer(const std::string& root, int port, const char* name) {
        const int before = canbus_clients(port);
        fd = simbus_connect((root + "/run/can" + std::to_string(port)).c_str(), name);
        for (int i = 0; i < 10000 && canbus_clients(port) == before; ++i)
            usleep(1000);
    }
    ~Peer() {
        if (fd >= 0) close(fd);
    }
    bool receive(CanFrame* out, int timeout_ms = 10000) {
        const uint32_t start = clock_ms();
        do {
            if (can_io_read(fd, out, simbus_controller_on_line, &controller)) return true;
            struct pollfd p = {fd, POLLIN, 0};
            poll(&p, 1, 10);
        } while (static_cast<int>(clock_ms() - start) < timeout_ms);
        return false;
    }
};

int receive_on(int port, CanFrame* out, uint32_t timeout_ms = 10000) {
    int got = -1;
    return canport_receive_any(&port, 1, out, &got, timeout_ms) == 0 ? got : -1;
}

// Reads the port, which takes the bus's fault lines with it, until the controller is in state;
// false after ten seconds. Data frames read meanwhile are kept in *frames.
bool wait_state(int port, int state, std::vector<CanFrame>* frames) {
    const uint32_t start = clock_ms();
    while (canport_state(port) != state) {
        if (clock_ms() - start > 10000) return false;
        CanFrame f{};
        if (receive_on(port, &f, 10) == port) frames->push_back(f);
    }
    return true;
}

class CanPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_set(dir.path().c_str());
        ASSERT_TRUE(canbus_start(dir.path()));
    }
    // canport's own connection, known to the bus before anything is sent.
    void open_port(int port) {
        const int before = canbus_clients(port);
        ASSERT_EQ(canport_open(port), 0);
        for (int i = 0; i < 10000 && canbus_clients(port) == before; ++i)
            usleep(1000);
    }
    void TearDown() override {
        canport_close(0);
        canport_close(1);
        canbus_stop();
        root_set(nullptr);
    }
    TempDir dir;
};

TEST_F(CanPortTest, ClosedPortsAndBadArgumentsFailAtOnce) {
    EXPECT_EQ(canport_state(1), CAN_STATE_STOP);
    CanFrame f = frame(0x18EEFF80, {1});
    EXPECT_EQ(canport_send(1, &f), -1);

    ASSERT_EQ(canport_open(1), 0);
    // Each fails at once rather than waiting out its timeout.
    const struct {
        const char* name;
        std::vector<int> ports;
        uint32_t timeout_ms;
    } cases[] = {
        {"port 2 listed", {1, 2}, 60000},
        {"closed port listed", {1, 0}, 60000},
        {"timeout 0", {1}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t start = clock_ms();
        int port = -1;
        EXPECT_EQ(canport_receive_any(c.ports.data(), static_cast<int>(c.ports.size()), &f, &port,
                                      c.timeout_ms),
                  -1);
        EXPECT_LT(clock_ms() - start, 30000u);
    }
}

TEST_F(CanPortTest, FramesReachEveryOtherNodeInOrderAndNotTheSender) {
    open_port(1);
    EXPECT_EQ(canport_open(1), 0) << "a second open of an open port is a no-op";
    Peer a(dir.path(), 1, "a");
    Peer b(dir.path(), 1, "b");
    Peer other_bus(dir.path(), 0, "c");
    ASSERT_GE(a.fd, 0);

    for (uint8_t i = 0; i < 50; ++i) {
        CanFrame f = frame(0x09F20101, {i, 2, 3});
        ASSERT_EQ(canport_send(1, &f), 0);
    }
    for (Peer* p : {&a, &b}) {
        for (uint8_t i = 0; i < 50; ++i) {
            CanFrame got{};
            ASSERT_TRUE(p->receive(&got));
            EXPECT_EQ(got.data[0], i);
        }
    }
    // The other port is another bus: a frame sent there after the 50 is the first it hears.
    Peer on_other_bus(dir.path(), 0, "d");
    ASSERT_EQ(can_io_write(on_other_bus.fd, frame(0x7FF, {1}, false)), 0);
    CanFrame first{};
    ASSERT_TRUE(other_bus.receive(&first));
    EXPECT_EQ(first.id, 0x7FFu);

    // A sender does not hear itself: the peer's frame below is the first the port receives.
    struct timeval now {};
    gettimeofday(&now, nullptr);
    CanFrame from_peer = frame(0x1CEBFF1C, {0xAA, 0xBB, 0xCC});
    ASSERT_EQ(can_io_write(a.fd, from_peer), 0);
    CanFrame got{};
    ASSERT_EQ(receive_on(1, &got), 1);
    EXPECT_EQ(got.id, 0x1CEBFF1Cu);
    EXPECT_EQ(got.extended, 1);
    EXPECT_EQ(got.remote, 0);
    EXPECT_EQ(got.length, 3);
    EXPECT_EQ(got.data[2], 0xCC);
    const uint64_t now_us = static_cast<uint64_t>(now.tv_sec) * 1000000u + now.tv_usec;
    EXPECT_NEAR(static_cast<double>(got.timestamp_us), static_cast<double>(now_us), 2e6);
    ASSERT_TRUE(b.receive(&got));
    EXPECT_EQ(got.id, 0x1CEBFF1Cu) << "the peer's frame reached the other peer as well";

    CanFrame standard = frame(0x123, {}, false);
    standard.remote = 1;
    ASSERT_EQ(canport_send(1, &standard), 0);
    ASSERT_TRUE(b.receive(&got));
    EXPECT_EQ(got.id, 0x123u);
    EXPECT_EQ(got.extended, 0);
    EXPECT_EQ(got.remote, 1);
    EXPECT_EQ(got.length, 0);
}

TEST_F(CanPortTest, ReceiveFromTwoPortsTakesTurns) {
    open_port(0);
    open_port(1);
    Peer on0(dir.path(), 0, "p0");
    Peer on1(dir.path(), 1, "p1");
    const unsigned long before[2] = {canbus_counters(0).forwarded, canbus_counters(1).forwarded};
    for (uint8_t i = 0; i < 3; ++i) {
        ASSERT_EQ(can_io_write(on0.fd, frame(0x100, {i}, false)), 0);
        ASSERT_EQ(can_io_write(on1.fd, frame(0x200, {i}, false)), 0);
    }
    // Every frame waits at the display's ports before the first receive.
    const uint32_t start = clock_ms();
    while ((canbus_counters(0).forwarded - before[0] < 3 ||
            canbus_counters(1).forwarded - before[1] < 3) &&
           clock_ms() - start < 10000)
        usleep(1000);
    ASSERT_EQ(canbus_counters(0).forwarded - before[0], 3u);
    ASSERT_EQ(canbus_counters(1).forwarded - before[1], 3u);
    int counts[2] = {0, 0};
    const int ports[] = {0, 1};
    for (int i = 0; i < 6; ++i) {
        CanFrame got{};
        int port = -1;
        ASSERT_EQ(canport_receive_any(ports, 2, &got, &port, 500), 0);
        EXPECT_EQ(got.id, port == 0 ? 0x100u : 0x200u);
        EXPECT_EQ(got.data[0], counts[port]) << "no frame of a port is skipped";
        counts[port]++;
    }
    EXPECT_EQ(counts[0], 3);
    EXPECT_EQ(counts[1], 3);
}

// Injects a fault at this test program's own port, as "helmsim canfault" does.
void inject(const std::string& root, const char* kind) {
    // A short-lived extra node on port 1, which disconnects when the function returns. Waiting for
    // the reply means the bus has handled the command by then, but the port itself learns of it
    // only when it next reads, so tests call receive_on before looking at the state.
    Peer tool(root, 1, "canfault");
    const std::string line = std::string("fault ") + kind + " " + program_invocation_short_name;
    ASSERT_TRUE(simbus_send_line(tool.fd, line.c_str()));
    char reply[64] = {};
    struct pollfd p = {tool.fd, POLLIN, 0};
    // Bounds the wait, so that a bus that does not answer fails the test instead of blocking it in
    // recv.
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    ASSERT_GT(recv(tool.fd, reply, sizeof reply - 1, 0), 0);
    EXPECT_STREQ(reply, "ok");
}

TEST_F(CanPortTest, BusOffFailsSendsUntilTheRestartAfterRestore) {
    constexpr uint32_t kRestartMs = 1000;
    canport_set_restart_ms(1, kRestartMs);
    open_port(1);
    Peer peer(dir.path(), 1, "peer");
    EXPECT_EQ(canport_state(1), CAN_STATE_ACTIVE);

    inject(dir.path(), "busoff");
    std::vector<CanFrame> heard;
    ASSERT_TRUE(wait_state(1, CAN_STATE_BUSOFF, &heard));
    CanFrame f = frame(0x18EEFF80, {1});
    EXPECT_EQ(canport_send(1, &f), -1);
    ASSERT_EQ(can_io_write(peer.fd, frame(0x100, {7}, false)), 0);

    // Recovery waits for the restart time after the restore.
    const uint32_t restored = clock_ms();
    inject(dir.path(), "restore");
    ASSERT_TRUE(wait_state(1, CAN_STATE_ACTIVE, &heard));
    EXPECT_GE(clock_ms() - restored, kRestartMs) << "recovery waits for the restart time";
    f = frame(0x18EEFF80, {2});
    EXPECT_EQ(canport_send(1, &f), 0);
    CanFrame got{};
    ASSERT_TRUE(peer.receive(&got));
    EXPECT_EQ(got.data[0], 2);
    // A bus-off node hears nothing: the peer's next frame is the first the port receives.
    ASSERT_EQ(can_io_write(peer.fd, frame(0x100, {8}, false)), 0);
    ASSERT_EQ(receive_on(1, &got), 1);
    EXPECT_EQ(got.data[0], 8);
    EXPECT_TRUE(heard.empty());
}

TEST_F(CanPortTest, UnpluggedNodeSendsIntoNothingAndHearsNothing) {
    open_port(1);
    Peer peer(dir.path(), 1, "peer");
    inject(dir.path(), "unplug");
    std::vector<CanFrame> heard;
    ASSERT_TRUE(wait_state(1, CAN_STATE_PASSIVE, &heard));
    CanFrame f = frame(0x18EEFF80, {1});
    EXPECT_EQ(canport_send(1, &f), 0);
    ASSERT_EQ(can_io_write(peer.fd, frame(0x100, {7}, false)), 0);

    inject(dir.path(), "restore");
    ASSERT_TRUE(wait_state(1, CAN_STATE_ACTIVE, &heard));
    // Neither way did a frame pass while unplugged: the frames sent after the restore are the
    // first each side hears.
    f = frame(0x18EEFF80, {3});
    EXPECT_EQ(canport_send(1, &f), 0);
    CanFrame got{};
    ASSERT_TRUE(peer.receive(&got));
    EXPECT_EQ(got.data[0], 3);
    ASSERT_EQ(can_io_write(peer.fd, frame(0x100, {9}, false)), 0);
    ASSERT_EQ(receive_on(1, &got), 1);
    EXPECT_EQ(got.data[0], 9);
    EXPECT_TRUE(heard.empty());
}

TEST_F(CanPortTest, FaultPersistsAcrossAReopen) {
    ASSERT_EQ(canport_open(1), 0);
    inject(dir.path(), "busoff");
    canport_close(1);
    ASSERT_EQ(canport_open(1), 0);
    std::vector<CanFrame> heard;
    EXPECT_TRUE(wait_state(1, CAN_STATE_BUSOFF, &heard));
}

TEST(CanPortSocketCan, WithoutARootTheKernelInterfaceIsConfigured) {
    // The real path stops and reconfigures can1: never on a machine that has one.
    if (file_exists("/sys/class/net/can1")) GTEST_SKIP() << "this machine has a can1 interface";
    root_set(nullptr);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(canport_open(1), -1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // This machine's kernel has no CAN interfaces: the first configuration step fails.
    EXPECT_EQ(out.rfind("Failed to set bitrate for can1. ", 0), 0u) << out;
    EXPECT_EQ(canport_state(1), CAN_STATE_STOP);
}

// With a root set the port looks for the bus's socket below it and finds none. Comparing the whole
// output also shows that no kernel configuration step ran first, as its message would appear here.
TEST(CanPortSimBus, UnderARootWithoutABusThePortDoesNotOpen) {
    TempDir dir;
    root_set(dir.path().c_str());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(canport_open(1), -1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    root_set(nullptr);
    EXPECT_EQ(out, "Failed opening socket for can1. No such file or directory\n");
    EXPECT_EQ(canport_state(1), CAN_STATE_STOP);
}

// What one wakeup of the input thread reads: every packet waiting, in order, the control lines
// to their handler as they come and error frames left out, never more frames than asked for.
struct ControlLines {
    std::vector<std::string> lines;
};
void keep_line(void* context, const char* text, size_t length) {
    static_cast<ControlLines*>(context)->lines.emplace_back(text, length);
}

TEST(CanIo, ReadManyTakesEveryWaitingPacketInOrder) {
    struct Case {
        const char* name;
        int capacity;
        bool far_end_closed;
        std::vector<int> counts;  // what each call returns
    };
    const Case cases[] = {
        {"all in one go", 64, false, {40, 0}},
        {"as many as asked for", 16, false, {16, 16, 8, 0}},
        {"more than one read holds", 40, false, {40, 0}},
        {"the far end gone", 64, true, {40, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, sv), 0);
        // 40 frames, with control lines and error frames between them.
        for (uint8_t i = 0; i < 40; ++i) {
            if (i % 13 == 5) {
                ASSERT_TRUE(simbus_send_line(sv[1], ("line " + std::to_string(i)).c_str()));
            }
            if (i % 17 == 3) {
                CanFrame error = frame(0x1FFFFFFF, {i});
                uint8_t wire[CAN_WIRE_SIZE];
                can_wire_encode(error, wire);
                const uint32_t id = CAN_WIRE_ERR_FLAG | 4;
                std::memcpy(wire, &id, sizeof id);
                ASSERT_EQ(send(sv[1], wire, sizeof wire, 0), static_cast<ssize_t>(sizeof wire));
            }
            ASSERT_EQ(can_io_write(sv[1], frame(0x100u + i, {i, 0x55})), 0);
        }
        if (c.far_end_closed) close(sv[1]);
        ControlLines control;
        std::vector<CanFrame> got;
        for (size_t k = 0; k < c.counts.size(); ++k) {
            CanFrame buffer[64];
            const int n = can_io_read_many(sv[0], buffer, c.capacity, keep_line, &control);
            EXPECT_EQ(n, c.counts[k]) << "call " << k;
            for (int i = 0; i < n; ++i)
                got.push_back(buffer[i]);
        }
        ASSERT_EQ(got.size(), 40u);
        for (uint8_t i = 0; i < 40; ++i) {
            EXPECT_EQ(got[i].id, 0x100u + i);
            EXPECT_EQ(got[i].extended, 1);
            EXPECT_EQ(got[i].length, 2);
            EXPECT_EQ(got[i].data[0], i);
        }
        EXPECT_EQ(control.lines, (std::vector<std::string>{"line 5", "line 18", "line 31"}));
        close(sv[0]);
        if (!c.far_end_closed) close(sv[1]);
    }
}

TEST_F(CanPortTest, ReceiveTakesWhatWaitsInOrder) {
    CanFrame buffer[32];
    EXPECT_EQ(canport_receive(1, buffer, 32, 1000), -1) << "a closed port";
    EXPECT_EQ(canport_receive(2, buffer, 32, 1000), -1) << "no port 2";
    open_port(1);
    const uint32_t start = clock_ms();
    EXPECT_EQ(canport_receive(1, buffer, 32, 0), 0) << "a timeout of 0";
    EXPECT_EQ(canport_receive(1, buffer, 0, 1000), -1) << "no room";
    EXPECT_LT(clock_ms() - start, 100u);
    Peer peer(dir.path(), 1, "peer");
    for (uint16_t i = 0; i < 100; ++i)
        ASSERT_EQ(can_io_write(peer.fd, frame(0x200, {static_cast<uint8_t>(i), 1}, false)), 0);
    std::vector<uint8_t> seen;
    const uint32_t since = clock_ms();
    while (seen.size() < 100 && clock_ms() - since < 5000) {
        const int n = canport_receive(1, buffer, 32, 100);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 32);
        for (int i = 0; i < n; ++i)
            seen.push_back(buffer[i].data[0]);
    }
    ASSERT_EQ(seen.size(), 100u);
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], static_cast<uint8_t>(i));
    // The bus's fault line reaches the controller through the same read.
    inject(dir.path(), "busoff");
    for (uint32_t t = clock_ms(); canport_state(1) != CAN_STATE_BUSOFF && clock_ms() - t < 2000;)
        canport_receive(1, buffer, 32, 10);
    EXPECT_EQ(canport_state(1), CAN_STATE_BUSOFF);
}

}  // namespace
