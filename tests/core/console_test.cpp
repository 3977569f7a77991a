#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/console.h"
#include "core/console_commands.h"
#include "core/startup.h"
#include "live/live.h"
#include "os/root.h"
#include "os/timer.h"
#include "platform/watchdog.h"
#include "platform/watchdog_file.h"
#include "tests/support/test_support.h"
#include "ui/fault_list.h"
#include "ui/fault_table.h"
#include "ui/key_bar.h"
#include "ui/page.h"

namespace {

void feed(const std::string& bytes) {
    console_receive(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
}

// Gives 0 while the file is shorter than one record, as it is when just created empty.
uint32_t kicks(const TempDir& root) {
    WatchdogFileRecord r{};
    const std::string b = read_file(root.at("dev/watchdog"));
    if (b.size() >= sizeof r) std::memcpy(&r, b.data(), sizeof r);
    return r.kicks;
}

TEST(ConsoleRing, ABurstOfLinesFillsTheRingAndTheRestIsLost) {
    TempDir root;
    root_set(root.path().c_str());
    write_file(root.at("dev/watchdog"), "");
    watchdog_open();
    // Taken after the open, so that only kicks made later are counted.
    const uint32_t before = kicks(root);

    console_reset();
    std::string burst;
    for (int i = 0; i < 300; ++i)
        burst += "line " + std::to_string(i) + "\r";
    feed(burst);
    // 254 lines kept and 46 lost make up the 300 sent.
    EXPECT_EQ(console_received_lines(), 254u);
    EXPECT_EQ(console_lost_lines(), 46u);

    console_drain();  // one kick per waiting line
    EXPECT_EQ(kicks(root) - before, 254u);
    console_drain();  // nothing left
    EXPECT_EQ(kicks(root) - before, 254u);

    // After the drain the ring takes lines again.
    feed("again\r");
    // The count runs on across a drain: 254 + 1. Lost lines are not part of it.
    EXPECT_EQ(console_received_lines(), 255u);
    watchdog_close();
    root_set(nullptr);
}

TEST(ConsoleRing, LinesArriveInPiecesAndLongLinesAreCut) {
    console_reset();
    feed("hel");
    feed("p");
    EXPECT_EQ(console_received_lines(), 0u);
    // The 200 characters continue the pending "help", giving one overlong line; the second
    // carriage return ends an empty line, which counts too.
    feed(std::string(200, 'x') + "\r\r");
    EXPECT_EQ(console_received_lines(), 2u);
    console_drain();
}

std::string g_answer;
// Appends, so an answer delivered in several pieces is collected whole.
void capture(const char* text, size_t length) {
    g_answer.append(text, length);
}

std::string ask(const std::string& line) {
    g_answer.clear();
    console_command(line.data(), line.size(), capture);
    return g_answer;
}

TEST(ConsoleCommands, AnswersReadOnlyQuestions) {
    timer_init(20);
    live_init();
    const float v = 2000.0f;
    live_set(LIVE_ENGINE_SPEED, 0, &v, LIVE_TYPE_FLOAT, LIVE_STATUS_STANDARD);
    EXPECT_EQ(ask("live 0 0"),
              "live 0 0 engine_speed valid 1 value 2000 rpm type 5 status 2 countdown 5000\r\n");
    // By name, the instance 0 when left out; the answer is the same record's.
    for (const char* line :
         {"live engine_speed 0", "live engine_speed", "live LIVE_ENGINE_SPEED 0"})
        EXPECT_EQ(ask(line), ask("live 0 0")) << line;
    EXPECT_EQ(ask("live sog 1"),
              "live 26 1 sog valid 0 value 0 kn type 4 status 5 countdown 0\r\n");
    EXPECT_EQ(ask("live 1 0"), "live 1 0 spare valid 0 value 0 type 4 status 5 countdown 0\r\n");
    EXPECT_EQ(ask("live 103 0").rfind("usage: live", 0), 0u);
    for (const char* bad :
         {"live 0", "live x y", "live engine_speed 4", "live speed 0", "live engine_speed 0 0"})
        EXPECT_EQ(ask(bad), ask("live 103 0")) << bad;
    EXPECT_NE(ask("help").find("live - "), std::string::npos);
    EXPECT_EQ(ask(""), "");
    EXPECT_EQ(ask("no such command"), "? no: unknown command (help lists the commands)\r\n");
    EXPECT_EQ(ask("LIVE 0 0"), "? LIVE: unknown command (help lists the commands)\r\n");
    EXPECT_EQ(ask(std::string(500, 'z')),
              "? " + std::string(32, 'z') + ": unknown command (help lists the commands)\r\n");
    EXPECT_EQ(ask("? no: unknown command (help lists the commands)"), "") << "our own answer";

    page_manager_init(100, 100, 50);
    EXPECT_EQ(ask("page"), "page 0 previous 0 depth 0\r\n");
    for (int32_t id : {PAGE_GAUGES_1, PAGE_SETTINGS_MENU})
        page_register(id, nullptr, nullptr, nullptr, nullptr);
    page_show(PAGE_GAUGES_1);
    page_show(PAGE_SETTINGS_MENU);
    page_back();
    EXPECT_EQ(ask("page"), "page 21 previous 2 depth 0\r\n");

    // Key 5 held past its hold delay, key 2 just pressed; the swallow flag of a page entry
    // stays while a key is down.
    key_bar_set_beep([](uint32_t) {});
    key_bar_swallow();
    key_bar_on_hold(
        5, [] {}, 1000, 0);
    key_bar_enable(KEY_BAR_HEIGHT);
    key_bar_step(0x10, 0);
    key_bar_step(0x12, 1500);
    EXPECT_EQ(ask("keys"), "keys mask 0x12 states -p--h swallow 1 enabled 1\r\n");
    key_bar_step(0, 1600);
    key_bar_set_beep(nullptr);
}

// More active faults than the answer lists: the first 32 lines, and a last line that counts
// them all and says how many were left out.
TEST(ConsoleCommands, FaultsSaysHowManyItLeftOut) {
    fault_list_init();
    for (uint32_t code = 1; code <= 40; ++code)
        fault_list_report(FAULT_GROUP_CH, code, 0x20, true, 1000);
    const std::string answer = ask("faults");
    size_t lines = 0;
    for (size_t at = 0; (at = answer.find("fault ", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 32u);
    EXPECT_NE(answer.find("\r\nfaults 40 alarm 0 not listed 8\r\n"), std::string::npos) << answer;
    fault_list_init();
    for (uint32_t code = 1; code <= 3; ++code)
        fault_list_report(FAULT_GROUP_CH, code, 0x20, true, 1000);
    EXPECT_NE(ask("faults").find("\r\nfaults 3 alarm 0\r\n"), std::string::npos);
    fault_list_init();
}

// A turn counts in the first bucket whose bound it does not pass; beyond the watchdog's timeout
// it counts as more.
TEST(ConsoleCommands, TheLoopLineHasAHistogramOfTurnLengths) {
    const struct {
        uint64_t us;
        size_t bucket;
    } cases[] = {
        {0, 0},      {16700, 0},  {20000, 0},   {20001, 1},   {100000, 2},
        {100001, 3}, {999999, 5}, {3000000, 6}, {3000001, 7}, {UINT64_MAX, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loop_bucket(c.us), c.bucket) << c.us << " us";
    // Before the first turn: every bucket empty, in the order of their bounds.
    EXPECT_EQ(ask("loop"),
              "loop turns 0 longest 0.000 ms\r\n"
              "loop histogram ms 20:0 50:0 100:0 250:0 500:0 1000:0 3000:0 more:0\r\n");
}

}  // namespace
