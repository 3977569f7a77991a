/*
 * These tests feed single board sentences to the reply handling and check the values, messages and
 * correcting commands that come out, with no link thread running. The fixture opens serial port 2
 * on a pseudo-terminal below a temporary root, so the test can hand text straight to the handling
 * and read at the other end whatever was written to the port. Handling a reply changes the state
 * and leaves printing and sending to a separate flush, so a test has to call both before it looks
 * for output. The version query is the exception: it reads the port itself, so a thread plays the
 * board. The last two tests check the validity rule and the battery correction as plain functions,
 * without a port.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "io/ioboard.h"
#include "io/ioboard_state.h"
#include "io/serial.h"
#include "os/root.h"
#include "sim/board/ioboard_sim_pty.h"
#include "tests/support/test_support.h"

namespace {

// Completes a body with its checksum and line end. The link test's log shows the form: "$T,0" goes
// out as "$T,0*FE", where 0xFE is the sum of the character codes from "$" through "*"
// (24+54+2C+30+2A in hex).
std::string framed(const std::string& body) {
    char out[512];
    const size_t n = ioboard_sentence_frame(out, sizeof out, body.c_str());
    return std::string(out, n);
}

// The sentence as the receive path hands it on: framed, without the carriage return.
std::string unframed(const std::string& body) {
    std::string text = framed(body);
    // Drops exactly one character, so this holds as long as a framed sentence ends in a single
    // carriage return.
    text.pop_back();
    return text;
}

class ReportsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_set(root.path().c_str());
        // The pty must be there before the port is opened, and the root set before both, since
        // port 2 is looked for as dev/ttySP2 below that root.
        ASSERT_TRUE(ioboard_sim_pty_open(&pty, root.at("dev/ttySP2")));
        ASSERT_EQ(serial_open(2, SERIAL_BAUD_115200, 1, 0, 0, nullptr), 1);
        // A new state for each call, so reply bits, readings and wishes of an earlier case cannot
        // reach the next one.
        s = std::make_unique<IoboardState>();
        IoboardValues& v = s->v;
        // The state of a link that streams one bank. Hardware version 2 selects the input
        // conversion that most cases expect; the tests for versions 0 and 1 change it afterwards.
        v.link_state = 1;
        v.sub_state = 1;
        v.banks_sent = 1;
        v.hardware_version = 2;
        // A factor of 1 turns the smoothing off: one report brings a reading to its full value, so
        // the expected numbers can be worked out from a single sentence.
        for (float& f : v.ref_filter)
            f = 1.0f;
        for (float& f : v.input_filter)
            f = 1.0f;
    }
    void TearDown() override {
        serial_close(2);
        ioboard_sim_pty_close(&pty);
        root_set(nullptr);
    }
    // Hands one report, as the receive path returns it, to the reply handling, and then does
    // what it left for after the mutex, as the link thread does; returns what it printed.
    std::string reply(const std::string& body) {
        const std::string text = unframed(body);
        // The capture has to span both calls, because a message decided on in the handling is
        // printed by the flush.
        testing::internal::CaptureStdout();
        ioboard_handle_reply(*s, text.c_str());
        ioboard_flush_deferred(*s);
        return testing::internal::GetCapturedStdout();
    }
    // What the handling sent to the board.
    std::string sent() {
        std::string out;
        char buf[512];
        pollfd p{pty.master, POLLIN, 0};
        // Reads until the line has been quiet for 50 ms, as a command may arrive in several
        // pieces. A test that expects nothing to be sent therefore waits that long once.
        while (poll(&p, 1, 50) > 0) {
            const ssize_t n = read(pty.master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    TempDir root;
    SimPty pty;
    std::unique_ptr<IoboardState> s;
};

TEST_F(ReportsTest, EachReportIsDecodedIntoValues) {
    struct Case {
        const char* name;
        uint32_t product;
        // Handled in order within one state: a reference from an earlier report is what the later
        // one is scaled by.
        std::vector<std::string> reports;
        // The complete set of reply bits expected afterwards, not just some that must be among
        // them.
        uint32_t bits;
        std::function<void(const IoboardValues&)> check;
    };
    const Case cases[] = {
        {"S: supply voltages, keypad battery offset",
         0,
         {"$S,0800,0400,0000,1000,0400,1000"},
         IOBOARD_GOT_S,
         [](const IoboardValues& v) {
             // Field over reference times 45.056: 0x0800 / 0x1000 is one half, hence 22.528. The
             // reference is the sixth field, and the fifth is the battery.
             EXPECT_FLOAT_EQ(v.voltage[0], 22.528f);
             EXPECT_FLOAT_EQ(v.voltage[1], 11.264f);
             EXPECT_FLOAT_EQ(v.voltage[2], 0.0f);
             EXPECT_FLOAT_EQ(v.voltage[3], 45.056f);
             // 0x0400 / 0x1000 * 45.056 gives 11.264, and product 0 adds 0.85 V to that.
             EXPECT_FLOAT_EQ(v.battery, 11.264f + 0.85f);
         }},
        {"S: touch platform has no offset",
         256,
         {"$S,0800,0400,0000,1000,0400,1000"},
         IOBOARD_GOT_S,
         [](const IoboardValues& v) { EXPECT_FLOAT_EQ(v.battery, 11.264f); }},
        {"S: reference 0",
         0,
         {"$S,0800,0400,0000,1000,0400,0000"},
         IOBOARD_GOT_S,
         [](const IoboardValues& v) {
             // A reference of 0 must not be divided by: the voltages read 0, and the battery is
             // left with its offset alone.
             for (int i = 0; i < 4; ++i)
                 EXPECT_EQ(v.voltage[i], 0.0f);
             EXPECT_FLOAT_EQ(v.battery, 0.85f);
         }},
        {"R: voltages 5..8 over the S reference",
         0,
         {"$S,0000,0000,0000,0000,0000,2000", "$R,1000,0800,0000,2000"},
         IOBOARD_GOT_S | IOBOARD_GOT_R,
         [](const IoboardValues& v) {
             // The R report has no reference of its own. With 0x2000 kept from the S report,
             // 0x1000 is one half of full scale here, although the same count was full scale in
             // the first case.
             EXPECT_FLOAT_EQ(v.voltage[4], 22.528f);
             EXPECT_FLOAT_EQ(v.voltage[5], 11.264f);
             EXPECT_FLOAT_EQ(v.voltage[6], 0.0f);
             EXPECT_FLOAT_EQ(v.voltage[7], 45.056f);
         }},
        {"P: period and frequency",
         0,
         {"$P,0271"},
         IOBOARD_GOT_P,
         [](const IoboardValues& v) {
             // 0x0271 is 625 counts.
             EXPECT_FLOAT_EQ(v.frequency, 500.0f);
             EXPECT_FLOAT_EQ(v.period_value, 625 * 3.1847f);
         }},
        {"P: 0 and FFFF have no frequency",
         0,
         {"$P,0271", "$P,0000"},
         IOBOARD_GOT_P,
         [](const IoboardValues& v) { EXPECT_EQ(v.frequency, 0.0f); }},
        {"P: FFFF",
         0,
         {"$P,0271", "$P,ffff"},
         IOBOARD_GOT_P,
         [](const IoboardValues& v) { EXPECT_EQ(v.period_value, 0.0f); }},
        {"G and H: switches with counters",
         0,
         {"$G,0012,C,0034,O,ABCD,C", "$H,0009,C"},
         IOBOARD_GOT_G | IOBOARD_GOT_H,
         [](const IoboardValues& v) {
             EXPECT_EQ(v.switch_state[0], 1);
             EXPECT_EQ(v.switch_count[0], 0x12);
             EXPECT_EQ(v.switch_state[1], 0);
             EXPECT_EQ(v.switch_count[1], 0x34);
             // The third pair of the G report belongs to index 3; index 2 comes from the H report
             // alone.
             EXPECT_EQ(v.switch_state[2], 1);
             EXPECT_EQ(v.switch_count[2], 9);
             EXPECT_EQ(v.switch_state[3], 1);
             EXPECT_EQ(v.switch_count[3], 0xABCD);
         }},
        {"I: voltage inputs over reference 2 of bank A, both ranges",
         0,
         {"$k,0000,1000,0000,0000,0000", "$I,0000,1000,0800,0000,0000,0000,0000,0000,0042"},
         IOBOARD_GOT_K | IOBOARD_GOT_I,
         [](const IoboardValues& v) {
             // The first input is the second field of the report: 0x1000 over the reference 0x1000
             // is 1, times 2.048 and 4.05 gives 8.2944. The ninth field is no input and is kept as
             // the bank's extra value.
             EXPECT_FLOAT_EQ(v.input_public[0], 2.048f * 4.05f);
             EXPECT_FLOAT_EQ(v.input_public[1], 0.5f * 2.048f * 4.05f);
             EXPECT_EQ(v.raw.bank_extra[0], 0x42);
         }},
        {"J: bank B over the n report",
         0,
         {"$n,0000,0800,0000,0000,0000", "$J,0000,0000,0000,0000,0000,0000,0000,0400,0000"},
         IOBOARD_GOT_N | IOBOARD_GOT_J,
         [](const IoboardValues& v) {
             // Bank B starts at index 7, so its seventh input, the eighth field, is index 13.
             // 0x0400 over the reference 0x0800 gives the one half.
             EXPECT_FLOAT_EQ(v.input_public[13], 0.5f * 2.048f * 4.05f);
         }},
        {"I before any reference reads 0, not infinity",
         0,
         {"$I,0000,1000,0000,0000,0000,0000,0000,0000,0000"},
         IOBOARD_GOT_I,
         [](const IoboardValues& v) { EXPECT_EQ(v.input_public[0], 0.0f); }},
        {"a bad digit keeps what was parsed before and sets no bit",
         0,
         {"$G,0012,C,00x4,O,0056,C"},
         0,
         [](const IoboardValues& v) {
             // Parsing stops at "00x4": the pair before it is stored, while the well-formed pair
             // after it is not.
             EXPECT_EQ(v.switch_count[0], 0x12);
             EXPECT_EQ(v.switch_count[1], 0);
             EXPECT_EQ(v.switch_count[3], 0);
         }},
        {"T acknowledgement is ignored", 0, {"$T,1"}, 0, [](const IoboardValues&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        s->v.product_id = c.product;
        // None of these reports may print anything, not even the one with the bad digit or the
        // acknowledgement.
        for (const std::string& r : c.reports)
            EXPECT_EQ(reply(r), "");
        EXPECT_EQ(s->v.replies, c.bits);
        c.check(s->v);
        TearDown();
    }
}

TEST_F(ReportsTest, ReadingsAreSmoothedWithTheirFactors) {
    s->v.ref_filter[0] = 0.5f;
    s->v.input_filter[0] = 0.25f;
    reply("$k,1000,1000,0000,0000,0000");
    reply("$k,1000,1000,0000,0000,0000");
    // From 0 with factor 0.5, each report covers half of the remaining distance: 0x1000 gives
    // 0x800, then 0xC00, which is three quarters. The second reference keeps factor 1 and arrives
    // at once.
    EXPECT_FLOAT_EQ(s->v.raw.ref_smoothed[0][0], 0x1000 * 0.75f);
    EXPECT_FLOAT_EQ(s->v.raw.ref_smoothed[0][1], 0x1000);
    reply("$I,0000,0100,0000,0000,0000,0000,0000,0000,0000");
    // One step from 0 with factor 0.25: 0x100 becomes 64.
    EXPECT_FLOAT_EQ(s->v.raw.input_smoothed[0], 0x100 * 0.25f);
}

TEST_F(ReportsTest, HardwareVersionOneInputs) {
    s->v.hardware_version = 1;
    // The two masks give the four inputs all four combinations: plain, range only, resistive only,
    // and both.
    s->v.resistive_mask = 0b1100;  // inputs 3 and 4
    s->v.range_mask = 0b1010;      // inputs 2 and 4
    reply("$s,0000,0800,0800,0800,0800,0000,0000,0000,0000");
    EXPECT_EQ(s->v.replies, IOBOARD_GOT_SUPPLY);
    reply("$I,1000,0800,0800,0100,0100,0000,0000,0000,0000");
    // 0x800 * 4.095 / 0x1000 is 2.0475, so input 1 reads 4.095 and input 2, with its range bit
    // set, about 1.016.
    EXPECT_FLOAT_EQ(s->v.input_public[0], 2.0f * (0x800 * 4.095f / 0x1000));
    EXPECT_FLOAT_EQ(s->v.input_public[1], 0.4962779f * (0x800 * 4.095f / 0x1000));
    const float w3 = 2.3333333f * 0x100;
    // A resistive input is worked out as a divider against twice its supply count: w3 is about
    // 597.3, and 1000 * 597.3 / (4096 - 597.3) is about 170.7.
    EXPECT_FLOAT_EQ(s->v.input_public[2], 1000.0f * w3 / (2.0f * 0x800 - w3));
    // The range bit divides the count by 4.03 before the same formula: w4 is about 148.2, which
    // gives about 37.5.
    const float w4 = 2.3333333f * static_cast<float>(0x100 / 4.03);
    EXPECT_FLOAT_EQ(s->v.input_public[3], 1000.0f * w4 / (2.0f * 0x800 - w4));

    // The s report's fields stand alone: a bad one reads 0 and the report still counts.
    reply("$s,zzzz,08x0,0400,0400,0400,0000,0000,0000,zzzz");
    // The second field fills the first supply. The earlier report left 0x800 there, so 0 shows
    // that a bad field overwrites the old value instead of keeping it.
    EXPECT_EQ(s->v.raw.supply[0], 0);
    EXPECT_EQ(s->v.raw.supply[1], 0x400);
}

TEST_F(ReportsTest, MalformedAndUnknownRepliesAreReported) {
    // Eight good fields and a bad digit in the ninth, so the failure comes after the inputs have
    // been parsed.
    const std::string bad_i = "$I,0000,0100,0000,0000,0000,0000,0000,0000,00g0";
    EXPECT_EQ(reply(bad_i),
              "I/O Board: $I Message Invalid for current HW Version (" + unframed(bad_i) + ")\n");
    EXPECT_EQ(s->v.input_public[0], 0.0f);  // the public copy waits for a whole report
    EXPECT_EQ(s->v.raw.input[0], 0x100);    // while what parsed stays
    // With hardware version 0 the same broken report is dropped without a message.
    s->v.hardware_version = 0;
    EXPECT_EQ(reply(bad_i), "");
    // A version reply is unknown here, since the version query reads its answer itself; "$k,0000"
    // has a known letter but too few fields.
    for (const std::string unknown : {"$W,m,07,b,02", "$Q,01", "$k,0000"}) {
        EXPECT_EQ(reply(unknown), "I/O Board: Unknown reply (" + unframed(unknown) + ")\n");
    }
    // Neither the malformed report nor the unknown ones may count towards the validity of the
    // data.
    EXPECT_EQ(s->v.replies, 0u);
}

TEST_F(ReportsTest, ConfigurationDifferencesAreCorrected) {
    struct Case {
        const char* name;
        std::function<void(IoboardValues&)> want;
        // What the board says it is set to. The handling compares it with the wishes in the state
        // and sends a command only where they differ.
        std::string report;
        std::string command;  // body; empty when nothing is sent
    };
    // Bit 0 of a mask is input 1, and bank B starts at bit 7: input 10 is bit 9 (0x0200), sent as
    // bit 2 of its bank, 04. A correction carries the whole group, not just the changed field, so
    // the E command repeats all four levels and the setting byte.
    const Case cases[] = {
        {"inputs as wanted", [](IoboardValues&) {}, "$L,00,00", ""},
        {"input 2 resistive", [](IoboardValues& v) { v.resistive_mask = 0x0002; }, "$L,00,00",
         "$M,02,00"},
        {"bank B range of input 10", [](IoboardValues& v) { v.range_mask = 0x0200; }, "$O,00,00",
         "$Q,00,04"},
        {"bank B ignores bank A's wishes", [](IoboardValues& v) { v.resistive_mask = 0x007F; },
         "$O,00,00", ""},
        {"outputs as wanted", [](IoboardValues&) {}, "$e,00,00,00,00,FF", ""},
        {"output 2 on", [](IoboardValues& v) { v.levels[1] = 0xFF; }, "$e,00,00,00,00,FF",
         "$E,00,FF,00,00,FF"},
        {"setting byte", [](IoboardValues& v) { v.setting = 3; }, "$e,00,00,00,00,FF",
         "$E,00,00,00,00,03"},
        {"outputs 5..8", [](IoboardValues& v) { v.levels[7] = 0x80; }, "$d,00,00,00,00",
         "$D,00,00,00,80"},
        {"bad report sends nothing", [](IoboardValues& v) { v.levels[7] = 0x80; }, "$d,00,00,0X,00",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.want(s->v);
        reply(c.report);
        EXPECT_EQ(sent(), c.command.empty() ? "" : framed(c.command));
        TearDown();
    }
}

// The handling runs under the link mutex, which the main loop takes: what it decides to send
// and to print waits until the link thread has released it, and then goes out in that order.
TEST_F(ReportsTest, TheHandlingItselfWritesNeitherToTheBoardNorToTheOutput) {
    struct Case {
        const char* name;
        std::function<void(IoboardValues&)> want;
        std::string report;
        std::string command;  // body; empty when nothing is sent
        std::string message;
    };
    const Case cases[] = {
        {"a correction of the outputs", [](IoboardValues& v) { v.levels[1] = 0xFF; },
         "$e,00,00,00,00,FF", "$E,00,FF,00,00,FF", ""},
        {"a correction of the inputs", [](IoboardValues& v) { v.resistive_mask = 0x0002; },
         "$L,00,00", "$M,02,00", ""},
        {"an unknown reply", [](IoboardValues&) {}, "$Q,01", "",
         "I/O Board: Unknown reply (" + unframed("$Q,01") + ")\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.want(s->v);
        const std::string text = unframed(c.report);
        testing::internal::CaptureStdout();
        ioboard_handle_reply(*s, text.c_str());
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // Looked at before the flush, so a command written directly by the handling would show up
        // here and not be mistaken for a deferred one.
        EXPECT_EQ(sent(), "");
        testing::internal::CaptureStdout();
        ioboard_flush_deferred(*s);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(sent(), c.command.empty() ? "" : framed(c.command));
        TearDown();
    }
}

TEST_F(ReportsTest, VersionRepliesInBothForms) {
    struct Case {
        const char* reply;
        int ok, in_boot = 0, boot = 0, app = 0, hw = 0;
    };
    // Whichever of b and m comes first tells whether the board is in its bootloader: b first means
    // it is. Numbers are hexadecimal (1C is 28), and a missing h field gives hardware 0. An
    // unknown tag, a bad digit or an h without its number fails the whole reply.
    const Case cases[] = {
        {"$W,b,03,m,07", 1, 1, 3, 7, 0},
        {"$W,m,07,b,03,h,02", 1, 0, 3, 7, 2},
        {"$W,b,03,m,FF,h,01", 1, 1, 3, 255, 1},
        {"$W,m,0a,b,1C", 1, 0, 28, 10, 0},
        {"$W,x,07,b,03", 0},
        {"$V,m,07,b,03", 0},
        {"$W,m,0g,b,03", 0},
        {"$W,m,07,b,03,h", 0},
        {"$W,m,07,b,03,h,0x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // The board answers once it has seen the query, after the link discarded its input.
        std::thread board([&] {
            std::string got;
            char buf[64];
            // Collects the query, which may come in pieces, for up to about a second. The reply is
            // written even if the query was not seen, so the thread ends in either case and can be
            // joined.
            for (int i = 0; i < 100 && got.find("$W*") == std::string::npos; ++i) {
                pollfd p{pty.master, POLLIN, 0};
                if (poll(&p, 1, 10) > 0) {
                    const ssize_t n = read(pty.master, buf, sizeof buf);
                    if (n > 0) got.append(buf, static_cast<size_t>(n));
                }
            }
            const std::string r = framed(c.reply);
            EXPECT_EQ(write(pty.master, r.data(), r.size()), static_cast<ssize_t>(r.size()));
        });
        // Starting at -1, which no case expects, shows up a value that a successful query did not
        // set.
        int in_boot = -1, boot = -1, app = -1, hw = -1;
        testing::internal::CaptureStdout();
        const int ok = ioboard_query_version(*s, &in_boot, &boot, &app, &hw);
        const std::string printed = testing::internal::GetCapturedStdout();
        board.join();
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(printed, "");
            EXPECT_EQ(in_boot, c.in_boot);
            EXPECT_EQ(boot, c.boot);
            EXPECT_EQ(app, c.app);
            EXPECT_EQ(hw, c.hw);
            // A successful query also records the application version in the state, besides
            // returning it.
            EXPECT_EQ(s->v.application_version, c.app);
        } else {
            EXPECT_EQ(printed, "I/O Board: Failed to get version information!\n");
        }
    }
}

TEST(IoboardValidity, DataValidRule) {
    struct Case {
        int link_state, banks_sent;
        uint32_t replies;
        bool valid;
    };
    // 0x7F and 0xFB differ in bits 2 and 7: either one of the two will do, but 0x7B has neither
    // and is not valid. Two banks need bits 8 to 13 as well, so 0x7F is no longer enough and
    // 0x3F7F is. Link state 0 or a bank count of 0 is not valid whatever has arrived.
    const Case cases[] = {
        {1, 1, 0x7F, true},   {1, 1, 0xFB, true},    {1, 1, 0x7B, false},
        {1, 1, 0x3F7F, true}, {0, 1, 0x3FFF, false}, {1, 2, 0x7F, false},
        {1, 2, 0x3F7F, true}, {1, 0, 0xFB, false},   {1, 2, 0x3F7E, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.link_state << " " << c.banks_sent << " " << std::hex << c.replies);
        IoboardValues v;
        v.link_state = c.link_state;
        v.banks_sent = c.banks_sent;
        v.replies = c.replies;
        EXPECT_EQ(ioboard_valid_locked(v), c.valid);
    }
}

TEST(IoboardValidity, BatteryCorrection) {
    struct Case {
        float volts, corrected;
    };
    // The factor is interpolated between table rows: at 14.5 V it is halfway between 0.99056 and
    // 0.99120, 0.99088, giving about 14.368 V. Outside the table the line through the nearest two
    // rows goes on: 5 V lies six steps below the second row, so the factor is 0.99175 + 6 *
    // 0.00277 = 1.00837, and 33 V lies one step above the last row, giving 0.98866.
    const Case cases[] = {
        {14.0f, 14.0f * 0.99056f},  // rows 14 V and 15 V
        {14.5f, 14.5f * (0.99120f - 0.5f * (0.99120f - 0.99056f))},
        {10.0f, 10.0f * 0.99452f},
        {5.0f, 5.0f * (0.99175f - 6.0f * (0.99175f - 0.99452f))},  // first pair extrapolated
        {33.0f, 33.0f * (0.98914f + (0.98914f - 0.98962f))},       // last pair extrapolated
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volts);
        EXPECT_NEAR(ioboard_correct_battery(c.volts), c.corrected, 1e-5);
    }
}

}  // namespace
