/*
 * Checks the fault list without a page or display: reports go in with a time the test chooses, and
 * the entries and queries are read back. The tests share one global list, so fault_list_init runs
 * before each test and again wherever a case needs an empty list. A report changes its entry at
 * once, but the current entry leaves an inactive fault only when the message ends or a timeout
 * runs. The last two tests check results against a second way to the same answer: single bit
 * reports, and a scan of the entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ui/fault_list.h"
#include "ui/fault_table.h"

namespace {

constexpr uint32_t kEngine = 0x20;
constexpr uint32_t kSteering = 0x30;

// Rows as the table has them: red audible, amber silent, never pops up.
constexpr uint32_t kRedGroup = FAULT_GROUP_CH, kRedCode = 3;
constexpr uint32_t kAmberGroup = FAULT_GROUP_CH, kAmberCode = 1;
constexpr uint32_t kNoneGroup = FAULT_GROUP_CH, kNoneCode = 13;

class FaultListTest : public testing::Test {
  protected:
    void SetUp() override { fault_list_init(); }
};

struct Report {
    uint32_t code;
    bool active;
    uint32_t at_ms;
};

TEST_F(FaultListTest, StatesMoveOnReportsAcknowledgeAndTimeout) {
    enum Action { REPORT, ACK, TIMEOUT };
    struct Step {
        Action action;
        bool active;
        // Time of the report or timeout check in ms; ACK ignores it. A fault times out when now
        // minus its report time, unsigned, is more than 5000: from 1000, 6000 keeps it and 6001
        // drops it. Across the wrap, 0xFFFFF000 to 0x100 is 4352 and keeps it, while 0xFFFFF000 to
        // 0x1000 is 8192 and drops it.
        uint32_t now;
        uint32_t state;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"set bit makes it new", {{REPORT, true, 1000, FAULT_NEW}}},
        {"a repeat keeps it new",
         {{REPORT, true, 1000, FAULT_NEW}, {REPORT, true, 2000, FAULT_NEW}}},
        {"acknowledged", {{REPORT, true, 1000, FAULT_NEW}, {ACK, false, 0, FAULT_ACKNOWLEDGED}}},
        {"acknowledged stays on repeats",
         {{REPORT, true, 1000, FAULT_NEW},
          {ACK, false, 0, FAULT_ACKNOWLEDGED},
          {REPORT, true, 2000, FAULT_ACKNOWLEDGED}}},
        {"clear bit from new", {{REPORT, true, 1000, FAULT_NEW}, {REPORT, false, 1100, 0}}},
        {"clear bit from acknowledged",
         {{REPORT, true, 1000, FAULT_NEW},
          {ACK, false, 0, FAULT_ACKNOWLEDGED},
          {REPORT, false, 1100, 0}}},
        {"5 s is not yet a timeout",
         {{REPORT, true, 1000, FAULT_NEW}, {TIMEOUT, false, 6000, FAULT_NEW}}},
        {"more than 5 s times out", {{REPORT, true, 1000, FAULT_NEW}, {TIMEOUT, false, 6001, 0}}},
        {"acknowledged times out too",
         {{REPORT, true, 1000, FAULT_NEW},
          {ACK, false, 0, FAULT_ACKNOWLEDGED},
          {TIMEOUT, false, 7000, 0}}},
        {"a timed-out fault reported again is new again",
         {{REPORT, true, 1000, FAULT_NEW},
          {ACK, false, 0, FAULT_ACKNOWLEDGED},
          {TIMEOUT, false, 7000, 0},
          {REPORT, true, 8000, FAULT_NEW}}},
        {"a clear bit keeps the time",
         {{REPORT, true, 1000, FAULT_NEW},
          {REPORT, false, 4000, 0},
          {TIMEOUT, false, 5500, 0},
          {REPORT, true, 5600, FAULT_NEW},
          {TIMEOUT, false, 10000, FAULT_NEW}}},
        {"the clock wraps",
         {{REPORT, true, 0xFFFFF000u, FAULT_NEW},
          {TIMEOUT, false, 0x00000100u, FAULT_NEW},
          {TIMEOUT, false, 0x00001000u, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fault_list_init();
        for (const Step& s : c.steps) {
            if (s.action == REPORT) {
                fault_list_report(kRedGroup, kRedCode, kEngine, s.active, s.now);
            } else if (s.action == ACK) {
                fault_list_acknowledge();
            } else {
                fault_list_timeout(s.now);
            }
            EXPECT_EQ(fault_list_entry(0).state, s.state);
        }
        // Group, code and source stay in the entry even when the last step left it inactive; a
        // later report finds the entry again by them.
        const FaultEntry e = fault_list_entry(0);
        EXPECT_EQ(e.group, kRedGroup);
        EXPECT_EQ(e.code, kRedCode);
        EXPECT_EQ(e.source, kEngine);
        // Code 0 marks an entry that no fault has taken; the codes of a bitmap count from 1.
        EXPECT_EQ(fault_list_entry(1).code, 0u) << "one entry per fault";
    }
}

// Each message carries the clear bits of its group's every fault; they must not fill the list.
TEST_F(FaultListTest, ClearBitOfAFaultNotListedTakesNoEntry) {
    for (uint32_t source = 0; source < 20; ++source)
        for (int32_t row = 0; row < FAULT_ROW_COUNT; ++row)
            fault_list_report(fault_table[row].group, fault_table[row].code, source, false, 1000);
    EXPECT_EQ(fault_list_entry(0).code, 0u);
    EXPECT_EQ(fault_list_entry(FAULT_LIST_SIZE - 1).code, 0u);
    // The first active faults take entries 0 and 1, which shows that the clear bits did not move
    // the place where new entries go either.
    fault_list_report(kRedGroup, kRedCode, kEngine, true, 1000);
    fault_list_report(kAmberGroup, kAmberCode, kEngine, true, 1000);
    EXPECT_EQ(fault_list_entry(0).code, kRedCode);
    EXPECT_EQ(fault_list_entry(1).code, kAmberCode);
}

// Group, code and source together identify a fault, so the clear bit from kEngine leaves the
// kSteering entry new.
TEST_F(FaultListTest, SameFaultFromAnotherSourceIsAnotherEntry) {
    fault_list_report(kRedGroup, kRedCode, kEngine, true, 1000);
    fault_list_report(kRedGroup, kRedCode, kSteering, true, 1000);
    fault_list_report(kRedGroup, kRedCode, kEngine, false, 1100);
    EXPECT_EQ(fault_list_entry(0).state, FAULT_INACTIVE);
    EXPECT_EQ(fault_list_entry(1).source, kSteering);
    EXPECT_EQ(fault_list_entry(1).state, FAULT_NEW);
    // The inactive entry is found again rather than a new one taken.
    fault_list_report(kRedGroup, kRedCode, kEngine, true, 1200);
    EXPECT_EQ(fault_list_entry(0).state, FAULT_NEW);
    EXPECT_EQ(fault_list_entry(2).code, 0u);
}

// One fault from FAULT_LIST_SIZE different sources fills the list, entry i holding source 1000 +
// i. One more fault then overwrites just the last entry: the entry before it keeps its source and
// the count does not grow.
TEST_F(FaultListTest, FullListReusesTheLastEntry) {
    for (uint32_t i = 0; i < FAULT_LIST_SIZE; ++i)
        fault_list_report(kRedGroup, kRedCode, 1000 + i, true, 1000);
    EXPECT_EQ(fault_list_displayable_count(), FAULT_LIST_SIZE);
    fault_list_report(kAmberGroup, kAmberCode, kEngine, true, 2000);
    const FaultEntry last = fault_list_entry(FAULT_LIST_SIZE - 1);
    EXPECT_EQ(last.code, kAmberCode);
    EXPECT_EQ(last.source, kEngine);
    EXPECT_EQ(last.state, FAULT_NEW) << "the state stays as the overwritten fault had it";
    EXPECT_EQ(fault_list_entry(FAULT_LIST_SIZE - 2).source, 1000u + FAULT_LIST_SIZE - 2);
    EXPECT_EQ(fault_list_displayable_count(), FAULT_LIST_SIZE);
    // Acknowledge still reaches every entry.
    fault_list_acknowledge();
    EXPECT_EQ(fault_list_unacknowledged_count(), 0);
}

// Newest means the highest entry index, not the latest time: all reports here carry 1000. The
// popup is the highest new entry that has a colour, while the sound needs just one new audible
// entry up to the given one. So red in entry 0 with amber in entry 1 shows amber and still sounds.
TEST_F(FaultListTest, NewestUnacknowledgedAndWhatPopsUpAndSounds) {
    struct Fault {
        uint32_t group, code;
        bool acknowledged;
    };
    const struct {
        const char* name;
        std::vector<Fault> faults;  // reported in this order, entries 0, 1, ...
        int32_t newest;
        int32_t popup_entry;  // entry whose row the box shows, -1 none
        bool sounds;
    } cases[] = {
        {"none", {}, -1, -1, false},
        {"red", {{kRedGroup, kRedCode, false}}, 0, 0, true},
        {"amber is silent", {{kAmberGroup, kAmberCode, false}}, 0, 0, false},
        {"no colour never pops up nor sounds", {{kNoneGroup, kNoneCode, false}}, 0, -1, false},
        {"the higher entry shows",
         {{kRedGroup, kRedCode, false}, {kAmberGroup, kAmberCode, false}},
         1,
         1,
         true},
        {"a colourless newest gives way to the one below",
         {{kAmberGroup, kAmberCode, false}, {kNoneGroup, kNoneCode, false}},
         1,
         0,
         false},
        {"acknowledged ones neither show nor sound",
         {{kRedGroup, kRedCode, true}, {kAmberGroup, kAmberCode, false}},
         1,
         1,
         false},
        {"all acknowledged", {{kRedGroup, kRedCode, true}}, -1, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fault_list_init();
        // Two passes, because fault_list_acknowledge takes in every entry listed so far. The first
        // reports and acknowledges the flagged faults; the second reports them all, which leaves
        // the acknowledged ones as they are and brings in the others as new. Entry numbers follow
        // the order of the faults only if the acknowledged ones stand first in a case.
        for (const Fault& f : c.faults) {
            if (f.acknowledged) {
                fault_list_report(f.group, f.code, kEngine, true, 1000);
                fault_list_acknowledge();
            }
        }
        for (const Fault& f : c.faults)
            fault_list_report(f.group, f.code, kEngine, true, 1000);
        EXPECT_EQ(fault_list_newest_unacknowledged(), c.newest);
        // The result is a row of fault_table, not an entry index, hence the fault_find below. A
        // newest of -1 gives -1 here and no sound.
        const int32_t row = fault_list_popup_row(c.newest);
        if (c.popup_entry < 0) {
            EXPECT_EQ(row, -1);
        } else {
            const Fault& f = c.faults[c.popup_entry];
            EXPECT_EQ(row, fault_find(f.group, f.code));
        }
        EXPECT_EQ(fault_list_new_audible_up_to(c.newest), c.sounds);
    }
}

// Entries 0..4; the list page's moves between the displayable ones.
TEST_F(FaultListTest, PageNavigationWrapsAndCounts) {
    const uint32_t codes[] = {1, 2, 3, 4, 5};
    for (uint32_t code : codes)
        fault_list_report(FAULT_GROUP_CH, code, kEngine, true, 1000);
    fault_list_report(FAULT_GROUP_CH, 2, kEngine, false, 1100);  // entry 1 inactive
    fault_list_report(FAULT_GROUP_CH, 4, kEngine, false, 1100);  // entry 3 inactive
    EXPECT_EQ(fault_list_displayable_count(), 3);
    // Reports alone choose no current entry; fault_list_settle_current takes it from
    // FAULT_LIST_NONE to a displayable one.
    EXPECT_EQ(fault_list_current(), FAULT_LIST_NONE);
    fault_list_settle_current();
    EXPECT_EQ(fault_list_current(), 0);
    EXPECT_EQ(fault_list_position(), 1);

    // The index is the entry, the position its place among the displayable ones counted from 1.
    // Entries 0, 2 and 4 are left, so entry 4 is position 3; next from it wraps to 0, and previous
    // from 0 wraps to 4.
    const struct {
        bool next;
        int32_t index, position;
    } moves[] = {
        {true, 2, 2}, {true, 4, 3}, {true, 0, 1}, {false, 4, 3}, {false, 2, 2}, {false, 0, 1},
    };
    for (const auto& m : moves) {
        if (m.next) {
            fault_list_next();
        } else {
            fault_list_previous();
        }
        EXPECT_EQ(fault_list_current(), m.index);
        EXPECT_EQ(fault_list_position(), m.position);
    }
}

// When the current fault goes inactive, the next active entry after it is taken or, failing that,
// the nearest before it, without wrapping: with codes 1 and 2 active (entries 0 and 1), current 4
// goes to 1, not to 0.
TEST_F(FaultListTest, CurrentEntryLeavesAFaultThatWentInactive) {
    const struct {
        const char* name;
        std::vector<uint32_t> active;  // codes 1..5 at entries 0..4
        int32_t current;
        int32_t after;
    } cases[] = {
        {"to the next after it", {1, 4}, 2, 3},
        {"to the nearest before it when none follows", {1, 2}, 4, 1},
        {"stays when nothing is active", {}, 2, 2},
        {"an active current stays", {1, 3}, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fault_list_init();
        for (uint32_t code = 1; code <= 5; ++code)
            fault_list_report(FAULT_GROUP_CH, code, kEngine, true, 1000);
        fault_list_set_current(c.current);
        for (uint32_t code = 1; code <= 5; ++code) {
            const bool on = std::find(c.active.begin(), c.active.end(), code) != c.active.end();
            fault_list_report(FAULT_GROUP_CH, code, kEngine, on, 1100);
        }
        EXPECT_EQ(fault_list_current(), c.current) << "moves only once the message is done";
        fault_list_report_done();
        EXPECT_EQ(fault_list_current(), c.after);
    }
    // A timeout moves it the same way.
    fault_list_init();
    fault_list_report(FAULT_GROUP_CH, 1, kEngine, true, 1000);
    fault_list_report(FAULT_GROUP_CH, 2, kEngine, true, 3000);
    fault_list_set_current(0);
    // At 6500 the first fault is 5500 ms old and times out, while the second, at 3500 ms, stays.
    // No fault_list_report_done follows, so the timeout itself has to move the current entry.
    fault_list_timeout(6500);
    EXPECT_EQ(fault_list_current(), 1);
}

// First new means the lowest new index: entry 0 is acknowledged, 1 and 2 are new, so 1 is chosen
// although 2 is the newest.
TEST_F(FaultListTest, LeavingThePageGoesToTheFirstNewFault) {
    fault_list_report(FAULT_GROUP_CH, 1, kEngine, true, 1000);
    fault_list_acknowledge();
    fault_list_report(FAULT_GROUP_CH, 2, kEngine, true, 1000);
    fault_list_report(FAULT_GROUP_CH, 3, kEngine, true, 1000);
    fault_list_set_current(0);
    fault_list_current_to_first_new();
    EXPECT_EQ(fault_list_current(), 1);
    fault_list_acknowledge();
    fault_list_set_current(2);
    fault_list_current_to_first_new();
    EXPECT_EQ(fault_list_current(), 2) << "unchanged without a new fault";
}

// A whole bitmap in one call leaves the list as its bits reported one by one and the end of the
// message would: the same entries in the same order, states, times and current entry.
TEST_F(FaultListTest, ABitmapReportsAsItsBitsOneByOne) {
    struct Message {
        uint32_t group, source;
        std::vector<uint8_t> bitmap;
        uint32_t at_ms;
    };
    const std::vector<Message> messages = {
        {FAULT_GROUP_CH, kEngine, {0x05, 0x80, 0xFF}, 1000},
        {FAULT_GROUP_CH, kSteering, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1100},
        {FAULT_GROUP_EMM, kEngine, std::vector<uint8_t>(29, 0xA5), 1200},
        {FAULT_GROUP_CH, kEngine, {0x04, 0x00, 0x01}, 1300},  // codes 1 and 16 go inactive
        {FAULT_GROUP_MECH_CM, kEngine, {}, 1400},             // nothing but the end
        {0x1F, kEngine, {0xFF, 0xFF}, 1500},                  // a group without rows
        {FAULT_GROUP_EMM, kSteering, std::vector<uint8_t>(220, 0xFF), 1600},  // the longest
    };
    auto snapshot = [] {
        std::vector<FaultEntry> all;
        for (int32_t i = 0; i < FAULT_LIST_SIZE; ++i)
            all.push_back(fault_list_entry(i));
        return all;
    };
    std::vector<std::vector<FaultEntry>> one_by_one, at_once;
    std::vector<int32_t> current_one_by_one, current_at_once;
    for (bool whole : {false, true}) {
        fault_list_init();
        // fault_list_init leaves no current entry. Starting at 0, where the first message puts
        // code 1, gives the fourth message a current fault to clear.
        fault_list_set_current(0);
        for (const Message& m : messages) {
            if (whole) {
                fault_list_report_bitmap(m.group, m.source, m.bitmap.data(),
                                         static_cast<uint32_t>(m.bitmap.size()), m.at_ms);
            } else {
                for (uint32_t k = 0; k < m.bitmap.size(); ++k) {
                    for (uint32_t b = 0; b < 8; ++b) {
                        // Bit b of byte k stands for code 8 * k + b + 1, lowest bit first: 0x05 in
                        // byte 0 is codes 1 and 3, 0x80 in byte 1 is code 16.
                        fault_list_report(m.group, 8 * k + b + 1, m.source,
                                          ((m.bitmap[k] >> b) & 1) != 0, m.at_ms);
                    }
                }
                // fault_list_report_bitmap ends the message itself; here the end is a call of its
                // own, and for the empty bitmap it is the only call.
                fault_list_report_done();
            }
            (whole ? at_once : one_by_one).push_back(snapshot());
            (whole ? current_at_once : current_one_by_one).push_back(fault_list_current());
        }
    }
    ASSERT_EQ(one_by_one.size(), at_once.size());
    for (size_t m = 0; m < messages.size(); ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(current_at_once[m], current_one_by_one[m]);
        for (int32_t i = 0; i < FAULT_LIST_SIZE; ++i) {
            const FaultEntry& a = at_once[m][i];
            const FaultEntry& b = one_by_one[m][i];
            ASSERT_TRUE(a.code == b.code && a.group == b.group && a.source == b.source &&
                        a.state == b.state && a.time == b.time)
                << "entry " << i;
        }
    }
    // The list still holds the second run, the one with whole bitmaps. These checks make sure that
    // the two runs do not agree just because nothing happened.
    EXPECT_GT(fault_list_displayable_count(), 20) << "the messages raised faults";
    EXPECT_EQ(fault_list_entry(0).state, FAULT_INACTIVE) << "code 1 of the first went inactive";
    EXPECT_EQ(current_at_once[2], 0);
    // Index 3 is the fourth message: its first byte 0x04 keeps code 3 in entry 1 but clears code 1
    // in entry 0, so the current entry moves from 0 to 1.
    EXPECT_EQ(current_at_once[3], 1) << "the current entry left it when its message ended";
}

// The answers the pages ask for every frame follow every change of the list: after each step of
// a long random run of reports, acknowledgements, timeouts and restarts they equal what the
// entries themselves say.
TEST_F(FaultListTest, EveryFrameQueryFollowsEveryChange) {
    std::vector<std::pair<uint32_t, uint32_t>> faults;  // group, code: rows of all three kinds
    for (const FaultRow& r : fault_table) {
        if (faults.size() < 40 && r.group != FAULT_GROUP_LOW_OIL)
            faults.emplace_back(r.group, r.code);
    }
    // A fixed seed, so a given build goes through the same steps each time and a failing step can
    // be reached again.
    std::mt19937 rng(4);
    uint32_t now = 1000;
    for (int step = 0; step < 3000; ++step) {
        // Of 100 steps about 70 report, 10 acknowledge, 19 check for timeouts and 1 restarts the
        // list; restarts are rare so that entries can build up between them.
        const uint32_t kind = rng() % 100;
        // The clock moves by 0 to 899 ms a step, so a fault not reported for a dozen steps or so
        // is usually old enough to time out.
        now += rng() % 900;
        if (kind < 70) {
            const auto& [group, code] = faults[rng() % faults.size()];
            fault_list_report(group, code, rng() % 2 == 0 ? kEngine : kSteering, rng() % 3 != 0,
                              now);
            fault_list_report_done();
        } else if (kind < 80) {
            fault_list_acknowledge();
        } else if (kind < 99) {
            fault_list_timeout(now);
        } else {
            fault_list_init();
        }
        int32_t unacknowledged = 0, newest = -1, displayable = 0, popup = -1;
        bool red = false, audible = false;
        // A random upper entry for fault_list_popup_row and fault_list_new_audible_up_to, which
        // look no further than it; the other queries cover the whole list.
        const int32_t last = static_cast<int32_t>(rng() % FAULT_LIST_SIZE);
        for (int32_t i = 0; i < FAULT_LIST_SIZE; ++i) {
            const FaultEntry e = fault_list_entry(i);
            const int32_t row = e.state != FAULT_INACTIVE ? fault_find(e.group, e.code) : -1;
            const bool pops = row >= 0 && fault_table[row].colour != FAULT_COLOUR_NONE;
            if (e.state == FAULT_NEW) {
                ++unacknowledged;
                newest = i;
                // A rising i overwrites popup, which leaves the highest match, while audible stays
                // true once one match has set it.
                if (i <= last && pops) popup = row;
                audible = audible || (i <= last && pops && fault_table[row].audible != 0);
            }
            if (e.state == FAULT_NEW || e.state == FAULT_ACKNOWLEDGED) {
                ++displayable;
                // Acknowledged faults still count for the number and the colour, unlike for the
                // popup and the sound. Red wins over the rest, and a displayable fault without a
                // colour still gives amber.
                red = red || (row >= 0 && fault_table[row].colour == FAULT_COLOUR_RED);
            }
        }
        SCOPED_TRACE(step);
        ASSERT_EQ(fault_list_unacknowledged_count(), unacknowledged);
        ASSERT_EQ(fault_list_newest_unacknowledged(), newest);
        ASSERT_EQ(fault_list_displayable_count(), displayable);
        ASSERT_EQ(fault_list_active_colour(),
                  red ? FAULT_COLOUR_RED : (displayable > 0 ? FAULT_COLOUR_AMBER : 0u));
        ASSERT_EQ(fault_list_popup_row(last), popup);
        ASSERT_EQ(fault_list_new_audible_up_to(last), audible);
    }
}

}  // namespace
