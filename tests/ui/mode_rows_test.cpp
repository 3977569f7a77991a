// The mode-selection rows driven by copies of live records, as the steering and throttle units
// report them frame after frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/settings/mode_rows.h"

namespace {

// Builds live records by hand, evaluates them into mode rows, and reads back the row texts, the
// selection and the command a select would give. A ModeRows object carries its state from one
// mode_rows_evaluate call to the next, so tests of a change keep one object and alter the inputs
// between calls, while separate cases start with a fresh one. The result of the call tells whether
// rows came or went. Most inputs begin as reporting_boat() with a few readings replaced; valid()
// stores the float's bytes and leaves time on the countdown.
LiveRecord valid(float v) {
    LiveRecord r{};
    std::memcpy(&r.value, &v, sizeof v);
    r.value_type = LIVE_TYPE_FLOAT;
    r.countdown_ms = 5000;
    return r;
}

// Differs from valid() only in the countdown, so code that looked at the value alone would take
// the record for a live reading.
LiveRecord invalid(float v = 0.0f) {
    LiveRecord r = valid(v);
    r.countdown_ms = 0;  // aged out: the value is still there
    return r;
}

// A boat whose steering unit 0 reports with trim assist on and maximum assist, and whose
// throttle reports the hand throttle.
ModeInputs reporting_boat() {
    ModeInputs in{};
    in.foot_throttle_present = valid(1);
    in.foot_throttle_selected = valid(0);
    // A valid 0 still counts as a steering unit that reports; only an invalid record takes it
    // away.
    in.steering_present = valid(0);
    // The reading says "off", so 0 is shown as "Trim Assist - On".
    in.trim_assist_off = valid(0);
    in.flag_a[0] = valid(0);
    in.flag_a[1] = invalid();
    in.flag_b[0] = valid(0);
    in.flag_b[1] = invalid();
    // Reported levels are 0 for minimum, 1 for maximum and 2 for medium.
    in.assist_level[0] = valid(1);
    in.assist_level[1] = invalid();
    in.assist_level_alt = invalid();
    return in;
}

// Goes through display positions and asks mode_row_item which item stands at each, so a row that
// has gone leaves no gap in the list.
std::vector<std::string> shown(const ModeRows& rows) {
    std::vector<std::string> texts;
    for (int32_t j = 0; j < rows.count; ++j) {
        char text[256];
        mode_row_text(rows, mode_row_item(rows, j), text, sizeof text);
        texts.emplace_back(text);
    }
    return texts;
}

std::string selected_text(const ModeRows& rows) {
    // A selection outside the rows, negative included, makes at() throw and fails the test instead
    // of reading past the list.
    return shown(rows).at(static_cast<size_t>(rows.selected));
}

TEST(ModeRows, RowsFollowWhatTheUnitsReport) {
    {
        SCOPED_TRACE("every unit reporting");
        ModeRows rows;
        EXPECT_FALSE(mode_rows_evaluate(&rows, reporting_boat()));  // both rows were laid out
        EXPECT_EQ(shown(rows),
                  (std::vector<std::string>{"Throttle Select - Hand", "Trim Assist - On",
                                            "Winterization", "Power Steering assist - Maximum"}));
        EXPECT_EQ(rows.selected, 0);
    }
    {
        SCOPED_TRACE("no throttle messages at all");
        ModeInputs in = reporting_boat();
        in.foot_throttle_present = invalid();
        in.foot_throttle_selected = invalid();
        ModeRows rows;
        EXPECT_TRUE(mode_rows_evaluate(&rows, in));
        EXPECT_EQ(shown(rows), (std::vector<std::string>{"Trim Assist - On", "Winterization",
                                                         "Power Steering assist - Maximum"}));
        // Losing the throttle row puts the selection on index 1 of the three rows left, not on
        // Trim Assist at index 0.
        EXPECT_EQ(selected_text(rows), "Winterization");
    }
    {
        SCOPED_TRACE("throttle present 0 from the first frame");
        ModeInputs in = reporting_boat();
        in.foot_throttle_present = valid(0);
        in.foot_throttle_selected = valid(1);  // foot reported, but the throttle is not there
        ModeRows rows;
        mode_rows_evaluate(&rows, in);
        EXPECT_EQ(rows.count, 4);
        // A valid 0 keeps the row and marks it [N/A], whereas silence removes it. The text stays
        // at "Hand" although foot is reported.
        EXPECT_EQ(selected_text(rows), "Throttle Select - Hand [N/A]");
        EXPECT_EQ(mode_select_action(rows, MODE_ITEM_THROTTLE, 0, 1).command, ModeCommand::none);
    }
    {
        SCOPED_TRACE("no steering unit: trim assist not available, power steering gone");
        ModeInputs in = reporting_boat();
        in.steering_present = invalid();
        in.trim_assist_off = invalid();
        in.flag_a[0] = invalid();
        in.flag_b[0] = invalid();
        in.assist_level[0] = invalid();
        ModeRows rows;
        EXPECT_TRUE(mode_rows_evaluate(&rows, in));
        EXPECT_EQ(shown(rows),
                  (std::vector<std::string>{"Throttle Select - Hand", "Trim Assist - Off [N/A]",
                                            "Winterization"}));
        // The trim assist row stays in the list without a steering unit, so a select on it has to
        // come to nothing.
        EXPECT_EQ(mode_select_action(rows, MODE_ITEM_TRIM_ASSIST, 0, 0).command, ModeCommand::none);
    }
}

TEST(ModeRows, TheThrottleRowComesBackOnlyWithAnotherReading) {
    ModeInputs in = reporting_boat();
    in.foot_throttle_present = invalid();
    // One object is used to the end, because what a reading does depends on the state the frames
    // before it left.
    ModeRows rows;
    mode_rows_evaluate(&rows, in);
    ASSERT_FALSE(rows.throttle_present);

    in.foot_throttle_present = valid(0);  // a valid 0 after none: nothing new
    EXPECT_FALSE(mode_rows_evaluate(&rows, in));
    EXPECT_FALSE(rows.throttle_present);
    EXPECT_EQ(rows.count, 3);

    in.foot_throttle_present = invalid();
    mode_rows_evaluate(&rows, in);
    in.foot_throttle_present = valid(1);
    in.foot_throttle_selected = valid(1);
    // After silence a valid 1 restores the fourth row and puts the selection on it at index 0.
    EXPECT_TRUE(mode_rows_evaluate(&rows, in));
    EXPECT_EQ(rows.count, 4);
    EXPECT_EQ(rows.selected, 0);
    EXPECT_EQ(selected_text(rows), "Throttle Select - Foot");

    in.foot_throttle_present = invalid();  // the throttle falls silent again
    EXPECT_TRUE(mode_rows_evaluate(&rows, in));
    EXPECT_EQ(selected_text(rows), "Winterization");
}

TEST(ModeRows, SteeringRowLeavesWithoutAnAssistUnitAndTheSelectionMovesUp) {
    const struct {
        const char* name;
        int32_t selected_before;
        int32_t selected_after;
    } cases[] = {
        {"on the steering row", 3, 2},
        {"on the winterization row", 2, 1},
        {"on the first row", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModeInputs in = reporting_boat();
        ModeRows rows;
        mode_rows_evaluate(&rows, in);
        // Set after the first evaluation, so that the next one has to move a selection already
        // made.
        rows.selected = c.selected_before;

        in.flag_a[0] = valid(1.0f);  // assist by a 65285 unit, but none reports
        EXPECT_TRUE(mode_rows_evaluate(&rows, in));
        EXPECT_EQ(rows.count, 3);
        // Any selection above 0 moves up by one, even when its own row stays: from Winterization
        // at 2 it lands on Trim Assist at 1. At 0 it has nowhere to go.
        EXPECT_EQ(rows.selected, c.selected_after);
        // The same inputs again must report no change, or the removal would count as new on every
        // frame.
        EXPECT_FALSE(mode_rows_evaluate(&rows, in));  // left alone once gone

        in.assist_level_alt = valid(2.0f);  // the 65285 unit appears: the row returns
        EXPECT_TRUE(mode_rows_evaluate(&rows, in));
        EXPECT_EQ(rows.count, 4);
        EXPECT_EQ(shown(rows).back(), "Power Steering assist - Medium");
        // With flag_a at 1 the level is read from assist_level_alt, and the select goes out as the
        // matching command instead of assist_level.
        EXPECT_EQ(mode_select_action(rows, MODE_ITEM_STEERING, 0, 2).command,
                  ModeCommand::assist_level_alt);
    }
}

TEST(ModeRows, SecondSteeringUnitIsUsedWhenTheFirstHandsOver) {
    ModeInputs in = reporting_boat();
    // Instance 0 reads 1 while instance 1 reads a valid 0, which moves the evaluation to instance
    // 1; its level 0 then gives "Minimum".
    in.flag_a[0] = valid(1.0f);
    in.flag_a[1] = valid(0.0f);
    in.flag_b[1] = valid(0.0f);
    in.assist_level[1] = valid(0.0f);
    ModeRows rows;
    mode_rows_evaluate(&rows, in);
    EXPECT_EQ(rows.steering_instance, 1u);
    EXPECT_EQ(rows.count, 4);
    EXPECT_EQ(shown(rows).back(), "Power Steering assist - Minimum");

    in.flag_a[1] = invalid();  // neither decides: the instance stays, instance 0's flag rules
    mode_rows_evaluate(&rows, in);
    EXPECT_EQ(rows.steering_instance, 1u);
    // Instance 0's flag still reads 1 and assist_level_alt is silent, so the assist counts as
    // absent even though instance 1's own level is still valid.
    EXPECT_FALSE(rows.steering_present);
}

TEST(ModeRows, PowerSteeringOffSendsNothing) {
    ModeInputs in = reporting_boat();
    // The level still reads 1, maximum, but this flag overrides it: the row stays and shows "Off".
    in.flag_b[0] = valid(1.0f);
    ModeRows rows;
    mode_rows_evaluate(&rows, in);
    EXPECT_EQ(shown(rows).back(), "Power Steering assist - Off");
    EXPECT_TRUE(mode_steering_shows_off(rows));
    // The page forgets the stored state of an assist that reads off, so a select finds 0.
    EXPECT_EQ(mode_select_action(rows, MODE_ITEM_STEERING, 0, 0).command, ModeCommand::none);
}

TEST(ModeRows, EachSelectSendsTheCommandForTheReportedState) {
    // Each value is the state asked for, not the present one: hand selected (0) sends 1, and trim
    // assist off (1) sends 0. The stored assist has its own numbering, 1 maximum, 2 medium, 3
    // minimum, and steps 1 to 3, 3 to 2 and 2 to 1. A state outside these sends nothing.
    const struct {
        const char* name;
        int32_t item;
        float foot_selected, trim_assist_off;
        uint32_t throttle_kind;
        uint8_t stored_assist;
        ModeCommand command;
        uint32_t value;
    } cases[] = {
        {"hand throttle, 65287: select the foot", MODE_ITEM_THROTTLE, 0, 0, 0, 1,
         ModeCommand::throttle_select_a, 1},
        {"foot throttle, 65288: select the hand", MODE_ITEM_THROTTLE, 1, 0, 1, 1,
         ModeCommand::throttle_select_b, 0},
        {"trim assist on", MODE_ITEM_TRIM_ASSIST, 0, 0, 0, 1, ModeCommand::trim_assist, 1},
        {"trim assist off", MODE_ITEM_TRIM_ASSIST, 0, 1, 0, 1, ModeCommand::trim_assist, 0},
        {"winterization", MODE_ITEM_WINTERIZATION, 0, 0, 0, 1, ModeCommand::winterization, 0},
        {"assist maximum: minimum next", MODE_ITEM_STEERING, 0, 0, 0, 1, ModeCommand::assist_level,
         3},
        {"assist medium: maximum next", MODE_ITEM_STEERING, 0, 0, 0, 2, ModeCommand::assist_level,
         1},
        {"assist minimum: medium next", MODE_ITEM_STEERING, 0, 0, 0, 3, ModeCommand::assist_level,
         2},
        {"assist state unknown", MODE_ITEM_STEERING, 0, 0, 0, 7, ModeCommand::none, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModeInputs in = reporting_boat();
        in.foot_throttle_selected = valid(c.foot_selected);
        in.trim_assist_off = valid(c.trim_assist_off);
        ModeRows rows;
        mode_rows_evaluate(&rows, in);
        // The reported level stays at 1 in every case, so the differing assist commands come from
        // stored_assist alone. The throttle kind picks between the two select commands.
        const ModeAction a = mode_select_action(rows, c.item, c.throttle_kind, c.stored_assist);
        EXPECT_EQ(a.command, c.command);
        EXPECT_EQ(a.value, c.value);
    }
}

TEST(ModeRows, OnlyThePortDisplayOfASecondGenerationSystemShowsEveryRow) {
    // False means the full list; type 2 at position 0 is the one pair here that gets it.
    EXPECT_FALSE(mode_single_row_form(2, 0));
    EXPECT_TRUE(mode_single_row_form(2, 1));
    EXPECT_TRUE(mode_single_row_form(1, 0));
    EXPECT_TRUE(mode_single_row_form(0, 0));
}

}  // namespace
