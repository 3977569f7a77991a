// The display's node on a simulated bus: its NAME and product information, the discovery of
// the engine management module, and every message it transmits, byte for byte.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "can/can_io.h"
#include "can/simbus.h"
#include "n2k/mq2k_claim.h"
#include "n2k/mq2k_fast_packet.h"
#include "n2k/mq2k_id.h"
#include "n2k/n2k.h"
#include "n2k/n2k_codes.h"
#include "n2k/n2k_rx.h"
#include "os/clock.h"
#include "os/thread.h"
#include "os/timer.h"
#include "platform/identity.h"
#include "sim/bus/canbus.h"
#include "sim/bus/canbus_client.h"
#include "storage/settings.h"
#include "tests/n2k/n2k_fixture.h"

namespace {

// A whole message as the peer saw it: the header decoded from the frame identifier, and the
// payload of one frame or of a reassembled fast packet.
struct Msg {
    Mq2kHeader header;
    std::vector<uint8_t> data;
};

// A scripted node on the bus: sends frames, collects whole messages (fast packets reassembled
// for the PGNs given).
class Peer {
  public:
    // The client count is taken before connecting, and the loop then waits until the bus counts a
    // different number, so that a test does not start the display before the peer is listening.
    // The wait gives up after 200 rounds of 1 ms without failing.
    Peer(const std::string& root, std::vector<uint32_t> fast) : fast_(std::move(fast)) {
        const int before = canbus_clients(1);
        fd_ = simbus_connect((root + "/run/can1").c_str(), "peer");
        for (int i = 0; i < 200 && canbus_clients(1) == before; ++i)
            usleep(1000);
    }
    ~Peer() { close(fd_); }
    void send(uint8_t priority, uint32_t pgn, uint8_t source, uint8_t dest,
              std::vector<uint8_t> data) {
        // The length alone picks the framing: up to 8 bytes go out as one plain frame, more as a
        // fast packet. With 6 bytes in the first frame and 7 in each later one, a 134-byte product
        // information takes 1 + 19 = 20 frames.
        const uint8_t frames = data.size() <= 8 ? 1 : mq2k_fp_frame_count(data.size());
        for (uint8_t i = 0; i < frames; ++i) {
            CanFrame f{};
            f.id = mq2k_id_encode({priority, pgn, source, dest});
            f.extended = 1;
            if (data.size() <= 8) {
                f.length = static_cast<uint8_t>(data.size());
                std::memcpy(f.data, data.data(), data.size());
            } else {
                mq2k_fp_frame(data.data(), data.size(), 0, i, f.data);
                f.length = 8;
            }
            // ASSERT leaves only this function: the remaining frames are not sent and the test is
            // marked failed, but the calling test carries on.
            ASSERT_EQ(can_io_write(fd_, f), 0);
        }
    }
    // Messages of pgn that arrive within ms.
    std::vector<Msg> collect(uint32_t pgn, uint32_t ms) {
        std::vector<Msg> out;
        const uint32_t start = clock_ms();
        // The call lasts the full ms even when a message has arrived, which is what lets a test
        // show that no second one follows. The unsigned difference stays right when the
        // millisecond counter wraps.
        while (clock_ms() - start < ms) {
            struct pollfd p = {fd_, POLLIN, 0};
            poll(&p, 1, 10);
            CanFrame f;
            // Everything already waiting is drained before the time is looked at again, so frames
            // that arrived before the call are returned too.
            while (can_io_read(fd_, &f, nullptr, nullptr)) {
                const Mq2kHeader h = mq2k_id_decode(f.id);
                // Messages of other PGNs are read and dropped here, so a later collect for one of
                // them cannot find them. The destination is not filtered: messages addressed to
                // other nodes are returned as well.
                if (h.pgn != pgn) continue;
                // Framing cannot be told from the frame itself. A fast-packet PGN that was not
                // given to the constructor would come out as a series of separate 8-byte messages.
                if (std::find(fast_.begin(), fast_.end(), pgn) == fast_.end()) {
                    out.push_back({h, std::vector<uint8_t>(f.data, f.data + f.length)});
                    continue;
                }
                Mq2kFastPacketDone done{};
                // The reassembly state lives in the object, so a message cut off by the end of one
                // call can be completed by the next call for the same PGN.
                if (mq2k_fp_receive(&table_, h.source, h.pgn, f.data, f.length, 0, &done))
                    out.push_back({h, std::vector<uint8_t>(done.data, done.data + done.length)});
            }
        }
        return out;
    }

  private:
    int fd_ = -1;
    std::vector<uint32_t> fast_;
    Mq2kFastPacketSlot slots_[4] = {};
    // Points into slots_ of this same object, so a Peer must not be copied or moved; the fixture
    // keeps it behind a unique_ptr.
    Mq2kFastPacketTable table_{slots_, 4, 0, 0, 0};
};

// Puts a simulated bus and a peer around the display but does not start the display's node. Each
// test first makes the settings it needs and then calls n2k_setup() or start_online(), or calls
// the node's functions without going online.
class N2kNode : public N2kFixture {
  protected:
    void SetUp() override {
        N2kFixture::SetUp();
        // Unit number 0x12345678: the NAME keeps its low 21 bits.
        std::vector<uint8_t> id(16, 0);
        // Little-endian, so the number reads 0x12345678, or 305419896 in decimal, the text that
        // the product information test expects. Its low 21 bits are 0x145678.
        id[0] = 0x78;
        id[1] = 0x56;
        id[2] = 0x34;
        id[3] = 0x12;
        write_file(dir.at("sys/uid/otp/id.bin"), id);
        // The identity must be dropped after the file is written, so that the number written here
        // is the one the node uses.
        identity_forget();
        ASSERT_TRUE(canbus_start(dir.path()));
        // The PGNs listed are those the peer reassembles; a test that collects another fast-packet
        // PGN has to add it here. The bus must already run, as the peer connects to it at once.
        peer = std::make_unique<Peer>(dir.path(), std::vector<uint32_t>{126208, 126996, 130836});
    }
    void TearDown() override {
        // The peer and the node leave the bus before it is stopped, and the base class, which
        // SetUp ran first, is torn down last.
        peer.reset();
        n2k_close();
        canbus_stop();
        identity_forget();
        N2kFixture::TearDown();
    }
    // Settings that go into the address claim have to be made before this call. It waits up to 200
    // rounds of 5 ms for the claim to succeed.
    void start_online() {
        n2k_setup();
        for (int i = 0; i < 200 && !n2k_is_online(); ++i)
            os_sleep_ms(5);
        ASSERT_TRUE(n2k_is_online());
    }
    // Records a peer address as a receive handler would.
    void record_peer(int32_t id, int32_t instance, int32_t address) {
        // The store reads the value through a pointer, so the variable's type, int32_t, has to
        // agree with LIVE_TYPE_SIGNED.
        live_set(id, instance, &address, LIVE_TYPE_SIGNED, LIVE_STATUS_PROPRIETARY);
    }
    // Asked for at each use, because the address is the one the stack holds at that moment.
    uint8_t own() { return mq2k_address(MQ2KLibInstance()); }
    // busoff, unplug or restore the display's controller, as "helmsim canfault" does.
    void canfault(const char* kind) {
        const int fd = canbus_client_connect(dir.path(), 1, "canfault", false);
        ASSERT_GE(fd, 0);
        std::string answer;
        // The fault is aimed at a client by name. The display runs inside the test program and is
        // named after it, while the peer is connected as "peer" and stays on the bus.
        const std::string line = std::string("fault ") + kind + " " + program_invocation_short_name;
        // EXPECT rather than ASSERT, so that the connection is closed even when the bus refuses
        // the fault.
        EXPECT_TRUE(canbus_client_ask(fd, line.c_str(), &answer));
        EXPECT_EQ(answer, "ok");
        canbus_client_close(fd);
    }
    // The display's requests for product information that reach the peer within ms; with
    // until_one, the wait ends at the first.
    size_t requests_within(uint32_t ms, bool until_one = false) {
        size_t n = 0;
        const uint32_t start = clock_ms();
        // The bus is read in slices of 50 ms and the end conditions are checked between them. A
        // call can therefore overrun ms by about a slice, and with until_one it still counts two
        // requests that fall into one slice.
        while (clock_ms() - start < ms && !(until_one && n > 0)) {
            for (const Msg& m : peer->collect(59904, 50)) {
                // 0x14, 0xF0, 0x01 is 0x01F014 = 126996 with the low byte first. Requests
                // addressed to a single node are left out.
                if (m.data == std::vector<uint8_t>{0x14, 0xF0, 0x01} && m.header.destination == 255)
                    ++n;
            }
        }
        return n;
    }
    // One tick stands for 10 ms of timer time, so 200 ticks are 2 s. The real clock hardly moves
    // meanwhile, which is why waits on the bus are timed separately.
    static void ticks(int n) {
        for (int i = 0; i < n; ++i)
            timer_tick();
    }
    std::unique_ptr<Peer> peer;
};

// The engine module's answer to the display's request, as a second-generation module gives it.
std::vector<uint8_t> engine_module_info() {
    std::vector<uint8_t> d(134, ' ');
    d[0] = EMM_DATABASE_VERSION_G2 & 0xFF;
    d[1] = EMM_DATABASE_VERSION_G2 >> 8;
    d[2] = EMM_PRODUCT_CODE_G2 & 0xFF;
    d[3] = EMM_PRODUCT_CODE_G2 >> 8;
    // The 13 bytes are the 12 characters and the closing zero; the rest of the field stays filled
    // with spaces.
    std::memcpy(d.data() + 4, "Outboard EMM", 13);
    return d;
}

TEST_F(N2kNode, ClaimsWithItsNameAtTheEnginePositionAddress) {
    // The settings come before n2k_setup() because the claim sent at start is built from them.
    settings_set_engine_position(2);
    settings_set_n2k_device_instance(0xA5);
    settings_set_n2k_system_instance(0x0F);
    n2k_setup();
    const auto claims = peer->collect(60928, 400);
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].header.source, 130);
    // 0x145678: unique number; 0x2F1 << 21; instance 0xA5; function 130; class 120 << 1;
    // system 15, marine, arbitrary address capable.
    EXPECT_EQ(claims[0].data,
              (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x5E, 0xA5, 0x82, 0xF0, 0xCF}));
    EXPECT_EQ(n2k_build_name(), mq2k_name_read(claims[0].data.data()));
    EXPECT_TRUE(n2k_is_online());
}

TEST_F(N2kNode, TheNameTakesOnlyTheLowFourBitsOfTheSystemInstance) {
    // A store never written holds 255 in both instance bytes.
    EXPECT_EQ(settings_n2k_system_instance(), 255);
    // The name is built without starting the node. Only 15 of the 255 may reach the top byte: 0x80
    // | 4 << 4 | 0x0F = 0xCF. The device instance has a whole byte and keeps 255.
    const uint64_t name = n2k_build_name();
    EXPECT_EQ((name >> 56) & 0xFF, 0xCFu);
    EXPECT_EQ((name >> 32) & 0xFF, 0xFFu);
}

TEST_F(N2kNode, AnswersProductInformationRequests) {
    start_online();
    peer->collect(126996, 200);  // the announcement on coming online
    // The request is addressed to the display alone, yet the answer checked below goes to
    // everyone.
    peer->send(6, 59904, 0x20, own(), {0x14, 0xF0, 0x01});
    const auto info = peer->collect(126996, 300);
    ASSERT_EQ(info.size(), 1u);
    std::vector<uint8_t> expected(134, ' ');
    expected[0] = 0x34;  // database version 2100
    expected[1] = 0x08;
    expected[2] = PRODUCT_CODE_OWN & 0xFF;
    expected[3] = PRODUCT_CODE_OWN >> 8;
    auto text = [&](size_t at, const char* s) {
        // The closing zero is copied along, so each text ends in a zero followed by spaces. The
        // four texts start 32 bytes apart.
        std::memcpy(&expected[at], s, std::strlen(s) + 1);
    };
    text(4, "KIVO Touch 3.5C");
    text(36, "2.70");
    text(68, "4827316");
    // The whole unit number in decimal, not the 21 bits that the NAME keeps.
    text(100, "305419896");
    expected[132] = 2;
    expected[133] = 1;
    EXPECT_EQ(info[0].data, expected);
    EXPECT_EQ(info[0].header.destination, 255);
}

TEST_F(N2kNode, AsksForProductInformationOnceOnlineAndOfEveryEngineModule) {
    start_online();
    // The timer service runs here by hand: 2 s until the first try.
    for (int i = 0; i < 199; ++i)
        timer_tick();
    EXPECT_TRUE(peer->collect(59904, 50).empty());
    // The 200th tick completes the 2 s; the 199 before it must have sent nothing.
    timer_tick();
    auto requests = peer->collect(59904, 200);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header.destination, 255);
    EXPECT_EQ(requests[0].data, (std::vector<uint8_t>{0x14, 0xF0, 0x01}));
    for (int i = 0; i < 100; ++i)
        timer_tick();
    EXPECT_TRUE(peer->collect(59904, 50).empty()) << "once sent, the timer is gone";

    auto name_of = [](uint16_t manufacturer) {
        uint8_t b[8];
        // The manufacturer code sits from bit 21 upwards in the NAME. The two claims below differ
        // only in that code and in their source address, so the code alone decides who is asked.
        mq2k_name_write(0x8000000000000001ull | (static_cast<uint64_t>(manufacturer) << 21), b);
        return std::vector<uint8_t>(b, b + 8);
    };
    peer->send(6, 60928, 0x21, 255, name_of(MFR_CODE_ENGINE));
    peer->send(6, 60928, 0x22, 255, name_of(MFR_CODE_PEER));
    requests = peer->collect(59904, 300);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header.destination, 0x21);
}

// Started with its controller unplugged, the display's first request reaches nobody, and the
// engine module, on the bus all along, never claims again. Plugged in, the display asks again
// after ten seconds, and then at longer pauses, until the module has answered.
TEST_F(N2kNode, AsksAgainUntilAnEngineModuleAnswersWhenTheFirstRequestWentUnheard) {
    start_online();
    canfault("unplug");
    ticks(200);  // the first request, 2 s after the start
    EXPECT_EQ(requests_within(300), 0u);
    canfault("restore");
    // 999 ticks are 9.99 s, one short of the pause, so the next single tick shows the exact moment
    // of the retry.
    ticks(999);
    EXPECT_EQ(requests_within(100), 0u) << "ten seconds after the first";
    ticks(1);
    EXPECT_EQ(requests_within(10000, true), 1u);
    ticks(2000);  // 20 s more: the next pause is twice as long
    EXPECT_EQ(requests_within(10000, true), 1u);

    peer->send(6, 126996, 0x20, 255, engine_module_info());
    const uint32_t start = clock_ms();
    // The answer is handled outside this thread, so the test polls for its effect against the real
    // clock.
    while (n2k_engine_system_type() != 2 && clock_ms() - start < 10000)
        os_sleep_ms(10);
    EXPECT_EQ(n2k_engine_system_type(), 2);
    ticks(20000);  // 200 s: nothing more to ask
    EXPECT_EQ(requests_within(300), 0u);
}

// After a bus-off the display claims its address again; while no engine module has answered
// it asks at once, not only at its next pause (the timers do not run here).
TEST_F(N2kNode, AsksAgainOnComingBackOnlineWhileNoEngineModuleHasAnswered) {
    start_online();
    ticks(200);
    ASSERT_EQ(requests_within(10000, true), 1u);
    canfault("busoff");
    const uint32_t start = clock_ms();
    while (n2k_is_online() && clock_ms() - start < 10000)
        os_sleep_ms(10);
    ASSERT_FALSE(n2k_is_online());
    canfault("restore");
    // No tick is run after the fault, so a request seen here can only come from the return to the
    // bus.
    EXPECT_EQ(requests_within(20000, true), 1u);

    // Once the module has answered, coming back online asks nothing.
    peer->send(6, 126996, 0x20, 255, engine_module_info());
    const uint32_t answered = clock_ms();
    while (n2k_engine_system_type() != 2 && clock_ms() - answered < 10000)
        os_sleep_ms(10);
    ASSERT_EQ(n2k_engine_system_type(), 2);
    canfault("busoff");
    const uint32_t off = clock_ms();
    while (n2k_is_online() && clock_ms() - off < 10000)
        os_sleep_ms(10);
    canfault("restore");
    const uint32_t back = clock_ms();
    while (!n2k_is_online() && clock_ms() - back < 20000)
        os_sleep_ms(10);
    // The display must be back online first; otherwise the silence checked next would prove
    // nothing.
    ASSERT_TRUE(n2k_is_online());
    EXPECT_EQ(requests_within(1000), 0u);
}

TEST_F(N2kNode, LearnsTheEngineModuleGeneration) {
    auto info = [](uint16_t version, uint16_t product, const char* model) {
        std::vector<uint8_t> d(134, ' ');
        d[0] = static_cast<uint8_t>(version);
        d[1] = static_cast<uint8_t>(version >> 8);
        d[2] = static_cast<uint8_t>(product);
        d[3] = static_cast<uint8_t>(product >> 8);
        std::memcpy(d.data() + 4, model, std::strlen(model) + 1);
        return d;
    };
    std::vector<uint8_t> late(134, 'x');
    std::memcpy(late.data() + 33, "EMM", 3);  // past byte 31
    std::vector<uint8_t> cut = info(3101, EMM_PRODUCT_CODE_G2, "EMM");
    cut[1] = 0;  // the text ends inside the version
    // before is the generation known when the message arrives, with 0 for none; after is the one
    // expected. A message that must be ignored has the same value in both.
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        uint8_t before, after;
    } cases[] = {
        {"first generation A", info(1200, EMM_PRODUCT_CODE_G1A, "EMM 100"), 0, 1},
        {"first generation B", info(1200, EMM_PRODUCT_CODE_G1B, "xEMMx"), 2, 1},
        {"second generation", info(3101, EMM_PRODUCT_CODE_G2, "Outboard EMM"), 1, 2},
        {"product code 65535, any version", info(0x1234, 65535, "EMM"), 1, 2},
        {"version 1200 with the second generation's code", info(1200, EMM_PRODUCT_CODE_G2, "EMM"),
         1, 1},
        {"no EMM in the model", info(3101, EMM_PRODUCT_CODE_G2, "Outboard"), 1, 1},
        {"EMM beyond the first 32 bytes", late, 1, 1},
        {"a zero byte before the model", cut, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        n2k_reset_for_test();
        if (c.before != 0) set_engine_generation(c.before);
        // Discards the redraws caused by the preparation, so that the count below belongs to the
        // message alone.
        redraws();
        deliver(rx_product_info, c.data);
        EXPECT_EQ(n2k_engine_system_type(), c.after);
        EXPECT_EQ(redraws(), c.before != c.after ? 1 : 0);
    }
}

TEST_F(N2kNode, StoresTheInstancesAnotherNodeCommands) {
    uint32_t result[2] = {7, 7};
    // Device instance 0x2B, system instance 6, industry group and the rest as sent.
    n2k_on_name_command(1, 0xC6F0822B, result);
    EXPECT_EQ(result[0], 0u);
    EXPECT_EQ(result[1], 0u);
    EXPECT_EQ(settings_n2k_device_instance(), 0x2B);
    EXPECT_EQ(settings_n2k_system_instance(), 6);

    start_online();
    // Through the stack: device instance lower 1, upper 2 (17), system instance 16 refused.
    peer->send(3, 126208, 0x20, own(), {1, 0x00, 0xEE, 0x00, 0xF8, 3, 3, 1, 4, 2, 8, 16});
    const auto acks = peer->collect(126208, 600);
    ASSERT_EQ(acks.size(), 1u);
    // The acknowledgement has four bits for each pair, low half first: 0 and 0 accept the first
    // two, 3 refuses the third, and F fills up. The accepted pairs are stored although one was
    // refused.
    EXPECT_EQ(acks[0].data, (std::vector<uint8_t>{2, 0x00, 0xEE, 0x00, 0, 3, 0x00, 0xF3}));
    EXPECT_EQ(settings_n2k_device_instance(), 17);
    EXPECT_EQ(settings_n2k_system_instance(), 6);
}

TEST_F(N2kNode, SendsNothingUntilOnline) {
    EXPECT_FALSE(n2k_send_backlight());
    EXPECT_FALSE(n2k_send_winterization());
    // With a steering unit on record, the only thing left to refuse the command is that the node
    // is not online.
    record_peer(LIVE_SRC_STEERING, 0, 0x30);
    EXPECT_FALSE(n2k_cmd_trim_calibration(1));
}

TEST_F(N2kNode, BroadcastsBacklightAndWinterization) {
    settings_set_engine_position(1);
    start_online();
    for (const auto& [level, sent] :
         std::vector<std::pair<uint32_t, uint8_t>>{{0, 15}, {4, 50}, {9, 100}}) {
        settings_set_backlight_level(level);
        EXPECT_TRUE(n2k_send_backlight());
        const auto m = peer->collect(65291, 150);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].header.priority, 7);
        EXPECT_EQ(m[0].data, (std::vector<uint8_t>{HDR_PEER & 0xFF, HDR_PEER >> 8, sent, 0xFF, 0xFF,
                                                   0xFF, 0xFF, 0xFF}));
    }
    EXPECT_TRUE(n2k_send_winterization());
    const auto w = peer->collect(65310, 150);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].data, (std::vector<uint8_t>{HDR_ENGINE & 0xFF, HDR_ENGINE >> 8, 1, 1, 0xFF, 0xFF,
                                               0xFF, 1}));
    // A request for one of these PGNs is answered with a filler under the display's own header,
    // not with the current state. For 130836 even these 8 bytes travel as a fast packet, which the
    // peer reassembles.
    for (uint32_t pgn : {65291u, 65310u, 130836u}) {
        peer->send(6, 59904, 0x20, 255,
                   {static_cast<uint8_t>(pgn), static_cast<uint8_t>(pgn >> 8),
                    static_cast<uint8_t>(pgn >> 16)});
        const auto a = peer->collect(pgn, 200);
        ASSERT_EQ(a.size(), 1u) << pgn;
        EXPECT_EQ(a[0].data, (std::vector<uint8_t>{HDR_OWN & 0xFF, HDR_OWN >> 8, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0xFF, 0xFF}));
    }
}

// The command message expected for one field: the PGN and the value with their low bytes first,
// and 0xF8 to leave the priority unchanged. For 65311, field 7 and value 15 it is 1, 0x1F, 0xFF,
// 0, 0xF8, 1, 7, 15, 0.
std::vector<uint8_t> command(uint32_t pgn, uint8_t field, uint16_t value) {
    return {1,
            static_cast<uint8_t>(pgn),
            static_cast<uint8_t>(pgn >> 8),
            static_cast<uint8_t>(pgn >> 16),
            0xF8,
            1,
            field,
            static_cast<uint8_t>(value),
            static_cast<uint8_t>(value >> 8)};
}

TEST_F(N2kNode, CommandsGoToTheRecordedPeers) {
    start_online();
    record_peer(LIVE_SRC_THROTTLE_A, 0, 0x40);
    // Two steering units are on record, so each steering command has to go out twice, to instance
    // 0 first.
    record_peer(LIVE_SRC_STEERING, 0, 0x30);
    record_peer(LIVE_SRC_STEERING, 1, 0x31);
    record_peer(LIVE_SRC_ASSIST_ALT, 0, 0x41);
    const struct {
        const char* name;
        bool (*send)();
        std::vector<std::pair<uint8_t, std::vector<uint8_t>>> expected;  // destination, message
    } cases[] = {
        {"throttle a", [] { return n2k_cmd_throttle_select_a(1); }, {{0x40, command(65287, 6, 1)}}},
        {"throttle b",
         [] { return n2k_cmd_throttle_select_b(0); },
         {{0x40, command(65288, 10, 0)}}},
        {"trim assist on",
         [] { return n2k_cmd_trim_assist(1); },
         {{0x30, command(65311, 7, 15)}, {0x31, command(65311, 7, 15)}}},
        {"assist maximum",
         [] { return n2k_cmd_assist_level(1); },
         {{0x30, command(65311, 10, 15)}, {0x31, command(65311, 10, 15)}}},
        {"assist minimum",
         [] { return n2k_cmd_assist_level(3); },
         {{0x30, command(65311, 10, 12)}, {0x31, command(65311, 10, 12)}}},
        {"assist medium, the other form",
         [] { return n2k_cmd_assist_level_alt(2); },
         {{0x41, command(65285, 9, 2)}}},
        {"assist minimum, the other form",
         [] { return n2k_cmd_assist_level_alt(3); },
         {{0x41, command(65285, 9, 0)}}},
        {"trim calibration step 1",
         [] { return n2k_cmd_trim_calibration(1); },
         {{0x30, command(65311, 6, 0)}, {0x31, command(65311, 6, 0)}}},
        {"tilt calibration step 2",
         [] { return n2k_cmd_tilt_calibration(2); },
         {{0x30, command(65311, 6, 3)}, {0x31, command(65311, 6, 3)}}},
        {"no assist level 4", [] { return n2k_cmd_assist_level(4); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty list stands for a command that must return false and send nothing.
        EXPECT_EQ(c.send(), !c.expected.empty());
        const auto got = peer->collect(126208, 150);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].header.destination, c.expected[i].first);
            EXPECT_EQ(got[i].header.priority, 3);
            EXPECT_EQ(got[i].data, c.expected[i].second);
        }
    }
}

TEST_F(N2kNode, ACommandNeedsAValidPeerThatIsNotTheNullAddress) {
    start_online();
    EXPECT_FALSE(n2k_cmd_throttle_select_a(1)) << "never recorded";
    // 254 is the address of a node that holds none, so a record with it is as good as no record.
    record_peer(LIVE_SRC_THROTTLE_A, 0, 254);
    EXPECT_FALSE(n2k_cmd_throttle_select_a(1));
    record_peer(LIVE_SRC_STEERING, 1, 0x31);
    EXPECT_TRUE(n2k_cmd_trim_calibration(1)) << "one steering unit is enough";
    // Frames of the refused calls would be waiting here as well, so a single message also shows
    // that those sent nothing.
    const auto got = peer->collect(126208, 150);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].header.destination, 0x31);
}

TEST_F(N2kNode, TankConfigurationByModuleGeneration) {
    start_online();
    EXPECT_FALSE(n2k_send_tank_config(0, 0, 15, 15, 1000)) << "no module known";
    // The capacity takes four bytes, low first: 10000 = 0x2710. In type_a the second argument is
    // the low half and the third the high half, so 4 and 3 give 0x34; the fourth is the high half
    // of b, so 2 gives 0x2F.
    auto expected = [](uint8_t sequence, uint8_t dest, uint8_t instance, uint8_t type_a,
                       uint8_t b) {
        return std::vector<uint8_t>{HDR_PEER & 0xFF,
                                    HDR_PEER >> 8,
                                    sequence,
                                    dest,
                                    instance,
                                    type_a,
                                    0x10,
                                    0x27,
                                    0,
                                    0,
                                    b,
                                    0xFF,
                                    0xFF,
                                    0xFF};
    };
    // For the first generation one call sends the message twice, numbered 0 and 1, to the address
    // recorded for that tank.
    set_engine_generation(1);
    record_peer(LIVE_SRC_OIL_2, 0, 0x27);  // tank 5: the second oil tank
    EXPECT_TRUE(n2k_send_tank_config(5, 4, 3, 2, 10000));
    auto got = peer->collect(130836, 200);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data, expected(0, 0x27, 5, 0x34, 0x2F));
    EXPECT_EQ(got[1].data, expected(1, 0x27, 5, 0x34, 0x2F));
    EXPECT_FALSE(n2k_send_tank_config(6, 4, 3, 2, 10000)) << "no sender recorded for tank 6";

    // For the second generation each call sends one message, numbered 0, to the address recorded
    // for throttle A. The instance is translated: tank 1 goes out as 5 and tank 3 as 0xFF.
    set_engine_generation(2);
    record_peer(LIVE_SRC_THROTTLE_A, 0, 0x40);
    EXPECT_TRUE(n2k_send_tank_config(1, 0, 15, 15, 10000));
    EXPECT_TRUE(n2k_send_tank_config(3, 0, 15, 15, 10000));
    got = peer->collect(130836, 200);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data, expected(0, 0x40, 5, 0xF0, 0xFF));
    EXPECT_EQ(got[1].data, expected(0, 0x40, 0xFF, 0xF0, 0xFF));
}

}  // namespace
