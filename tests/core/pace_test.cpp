// Where in a refresh the main loop draws.
#include <gtest/gtest.h>

#include "core/pace.h"
#include "os/clock.h"

namespace {

class PaceTest : public ::testing::Test {
  protected:
    void SetUp() override { pace_reset(); }
    void TearDown() override { pace_reset(); }
};

TEST_F(PaceTest, DrawsTheLeadBeforeTheNextBlank) {
    constexpr uint64_t T = PACE_PERIOD_US;
    constexpr uint64_t flip = 5000000;
    struct Case {
        const char* name;
        uint64_t flipped, now, lead, want;
    };
    const Case cases[] = {
        {"before the first flip, at once", 0, 123, 2000, 123},
        {"the lead before the next blank", flip, flip + 100, 3000, flip + T - 3000},
        {"a long lead, right after the flip", flip, flip, T - 1, flip + 1},
        {"a lead of a whole refresh: no sleep", flip, flip + 100, T, flip + 100},
        {"a lead of more", flip, flip + 100, 3 * T, flip + 100},
        {"the time already past: at once", flip, flip + T - 1000, 3000, flip + T - 1000},
        {"a turn after a missed blank: at once", flip, flip + 2 * T, 3000, flip + 2 * T},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pace_draw_time(c.flipped, c.now, c.lead), c.want);
    }
}

TEST_F(PaceTest, TheLeadIsTheLongestRecentDrawAndForgetsOldOnes) {
    EXPECT_EQ(pace_lead_us(), PACE_MARGIN_US) << "nothing drawn yet";
    pace_note_draw(2000);
    pace_note_draw(9000);  // a page drawn whole
    pace_note_draw(2500);
    EXPECT_EQ(pace_lead_us(), 9000 + PACE_MARGIN_US);
    // The heavy draw leaves the window PACE_WINDOW draws after it.
    for (int i = 0; i < PACE_WINDOW - 2; ++i)
        pace_note_draw(1000);
    EXPECT_EQ(pace_lead_us(), 9000 + PACE_MARGIN_US);
    pace_note_draw(1000);
    EXPECT_EQ(pace_lead_us(), 2500 + PACE_MARGIN_US);
    pace_note_draw(1000);
    EXPECT_EQ(pace_lead_us(), 1000 + PACE_MARGIN_US);
}

// A real turn: with nothing flipped yet it does not sleep; once flipped, the draw starts no
// earlier than the next blank less the lead (a sleep may wake late on a busy machine, never
// early).
TEST_F(PaceTest, ATurnSleepsUntilItsDrawTime) {
    pace_note_draw(2000);
    const uint64_t lead = pace_lead_us();
    const uint64_t before_flip = clock_us();
    pace_flipped();
    pace_wait_to_draw();
    EXPECT_GE(clock_us(), before_flip + PACE_PERIOD_US - lead);
    pace_drawn();
}

}  // namespace
