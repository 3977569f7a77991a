// The steps of the trim and tilt procedures, apart from drawing: what a key does at each step,
// which command it sends, and which instruction lines the page shows. The steering unit's
// answer arrives as its acknowledgement (steering_command_ok), which redraws the page. Main
// thread only.
#pragma once

#include <cstdint>

struct CalibrationProcedure {
    uint8_t step = 0;         // trim: 0 the 0 % point, 1 the 100 % point, 2 result, 3 spent;
                              // tilt: 0 instructions, 1 result, 2 spent
    int32_t send_result = 0;  // 1 when the last command was sent
    uint32_t acknowledgements_at_send = 0;
};

// What the steering unit has said: the verdict of its last acknowledgement and how many have
// arrived (n2k_steering_command_ok, n2k_steering_acknowledgements). A command counts as taken
// only when it was sent, answered since, and the answer was positive: a unit that never
// answers does not pass for one that agreed.
struct SteeringAnswer {
    uint32_t ok;
    uint32_t acknowledgements;
};

// Sends the calibration command of a step (n2k_cmd_trim_calibration, n2k_cmd_tilt_calibration,
// or a fake in tests); true when sent.
using CalibrationSend = bool (*)(uint32_t step);

// Key 1, with the acknowledgements counted so far. True when the page is to be redrawn now; a
// step whose result waits for the steering unit's acknowledgement leaves the redraw to it.
bool trim_confirm(CalibrationProcedure* p, CalibrationSend send, uint32_t acknowledgements);
bool tilt_confirm(CalibrationProcedure* p, CalibrationSend send, uint32_t acknowledgements);
// Tilt key 2 at the instructions: resets the current tilt position; nothing changes on screen.
void tilt_reset(CalibrationProcedure* p, CalibrationSend send, uint32_t acknowledgements);
// Back: a new visit starts over.
void calibration_leave(CalibrationProcedure* p);

// The instruction lines of a step: general text ids and their offsets in lines from the first,
// at most five; returns how many.
constexpr int32_t CALIBRATION_MAX_LINES = 5;
struct CalibrationLines {
    int32_t count = 0;
    int32_t text[CALIBRATION_MAX_LINES] = {};
    int32_t offset[CALIBRATION_MAX_LINES] = {};
    bool tilt_layout = false;  // the tilt instructions start higher
};
CalibrationLines trim_lines(const CalibrationProcedure& p, SteeringAnswer answer);
CalibrationLines tilt_lines(const CalibrationProcedure& p, SteeringAnswer answer);

// First line of the trim lines and of the tilt results, and of the tilt instructions, for the
// line pitch d (detail font size).
int32_t trim_first_line_y(int32_t d);
int32_t tilt_first_line_y(int32_t d);
