// The steps of the trim and tilt procedures, apart from drawing: what a key does at each step,
// which command it sends, and which instruction lines the page shows. Each steering unit the
// command went to answers with its acknowledgement, which redraws the page. Main thread only.
#pragma once

#include <cstdint>

#include "n2k/n2k.h"

// How long the units have to answer a command before it counts as not answered.
constexpr uint32_t CALIBRATION_ANSWER_MS = 3000;

struct CalibrationProcedure {
    uint8_t step = 0;         // trim: 0 the 0 % point, 1 the 100 % point, 2 result;
                              // tilt: 0 instructions, 1 result
    int32_t send_result = 0;  // 1 when the last command was sent
    // The last command's units and how many acknowledgements each had sent before it, and when.
    N2kSteeringTargets targets{};
    uint32_t acknowledgements_at_send[2] = {};
    uint32_t sent_ms = 0;
    bool first_point_taken = false;  // trim: the 0 % point, at the step to the 100 % point
};

// What the steering units have said and the time now: the answers by address
// (n2k_steering_answer_from, or a fake in tests).
using SteeringAnswerFrom = N2kSteeringAnswer (*)(uint8_t address);
struct SteeringView {
    SteeringAnswerFrom answer_from;
    uint32_t now_ms;
};

// Where the last command stands. It is taken only when it was sent and every unit it went to
// has answered since and agreed; a refusal from any of them fails it; until all have answered,
// or CALIBRATION_ANSWER_MS have passed (no answer: it failed), it is waited for.
enum class CalibrationAnswer { not_sent, waiting, taken, refused, unanswered };
CalibrationAnswer calibration_answer(const CalibrationProcedure& p, const SteeringView& view);

// Sends the calibration command of a step (n2k_cmd_trim_calibration, n2k_cmd_tilt_calibration,
// or a fake in tests) and names the units it went to; true when sent.
using CalibrationSend = bool (*)(uint32_t step, N2kSteeringTargets* sent_to);

// Key 1. True when the page is to be redrawn now; a step whose result waits for the steering
// units' answers leaves the redraw to them. While the answer to the command just sent is
// awaited key 1 does nothing, so that two end points are never taught at one position; once a
// result shows it stays until back.
bool trim_confirm(CalibrationProcedure* p, CalibrationSend send, const SteeringView& view);
bool tilt_confirm(CalibrationProcedure* p, CalibrationSend send, const SteeringView& view);
// Tilt key 2 at the instructions: resets the current tilt position; nothing changes on screen.
void tilt_reset(CalibrationProcedure* p, CalibrationSend send, const SteeringView& view);
// Back: a new visit starts over.
void calibration_leave(CalibrationProcedure* p);

// The instruction lines of a step: general text ids and their offsets in lines from the first,
// at most five; returns how many. A result still awaited shows the instructions it answers.
constexpr int32_t CALIBRATION_MAX_LINES = 5;
struct CalibrationLines {
    int32_t count = 0;
    int32_t text[CALIBRATION_MAX_LINES] = {};
    int32_t offset[CALIBRATION_MAX_LINES] = {};
    bool tilt_layout = false;  // the tilt instructions start higher
};
CalibrationLines trim_lines(const CalibrationProcedure& p, const SteeringView& view);
CalibrationLines tilt_lines(const CalibrationProcedure& p, const SteeringView& view);

// First line of the trim lines and of the tilt results, and of the tilt instructions, for the
// line pitch d (detail font size).
int32_t trim_first_line_y(int32_t d);
int32_t tilt_first_line_y(int32_t d);
