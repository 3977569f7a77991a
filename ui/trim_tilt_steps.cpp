/*
 * Turns key presses and the steering unit's answer into a step number, a command sent through the
 * caller's function pointer, and a list of text lines. The confirm functions advance the step even
 * when the send fails; success is judged later, when the line functions compare what the send
 * stored with the current answer. All state lives in the caller's CalibrationProcedure, which
 * stays in its last step until calibration_leave clears it.
 */
#include "ui/trim_tilt_steps.h"

namespace {

// The caller must stay within CALIBRATION_MAX_LINES; the tilt instructions already fill all five
// slots.
void add(CalibrationLines* l, int32_t text, int32_t offset) {
    l->text[l->count] = text;
    l->offset[l->count] = offset;
    ++l->count;
}

// A positive verdict alone may belong to an earlier command, so the count must have moved too:
// sent at 7 and still 7 is unfinished, 8 with a nonzero ok is finished.
bool finished(const CalibrationProcedure& p, SteeringAnswer answer) {
    return p.send_result == 1 && answer.acknowledgements != p.acknowledgements_at_send &&
           answer.ok != 0;
}

void send_step(CalibrationProcedure* p, CalibrationSend send, uint32_t step,
               uint32_t acknowledgements) {
    // This count was taken before the send, so an answer that arrives during the send still counts
    // as new.
    p->acknowledgements_at_send = acknowledgements;
    p->send_result = send(step) ? 1 : 0;
}

}  // namespace

bool trim_confirm(CalibrationProcedure* p, CalibrationSend send, uint32_t acknowledgements) {
    switch (p->step) {
        case 0:
            send_step(p, send, 1, acknowledgements);  // the 0 % point
            p->step = 1;
            // The second instruction does not depend on the unit's answer, so the page can show it
            // at once.
            return true;
        case 1:
            send_step(p, send, 0, acknowledgements);  // the 100 % point
            p->step = 2;
            return false;
        case 2:
            p->step = 3;
            return false;
        default:
            return false;
    }
}

bool tilt_confirm(CalibrationProcedure* p, CalibrationSend send, uint32_t acknowledgements) {
    switch (p->step) {
        case 0:
            send_step(p, send, 1, acknowledgements);  // the current position as upper limit
            p->step = 1;
            return false;
        case 1:
            p->step = 2;
            return false;
        default:
            return false;
    }
}

void tilt_reset(CalibrationProcedure* p, CalibrationSend send, uint32_t acknowledgements) {
    // The step stays 0, so the reset can be repeated. What it stores is overwritten by the send in
    // tilt_confirm and does not affect the result line.
    if (p->step == 0) send_step(p, send, 0, acknowledgements);
}

void calibration_leave(CalibrationProcedure* p) {
    *p = CalibrationProcedure{};
}

CalibrationLines trim_lines(const CalibrationProcedure& p, SteeringAnswer answer) {
    CalibrationLines l;
    switch (p.step) {
        case 0:
        case 1:
            add(&l, 22, 0);
            add(&l, p.step == 0 ? 23 : 24, 1);
            add(&l, 25, 2);
            break;
        case 2:
            add(&l, finished(p, answer) ? 26 : 27, 0);
            break;
        default:
            break;
    }
    return l;
}

CalibrationLines tilt_lines(const CalibrationProcedure& p, SteeringAnswer answer) {
    CalibrationLines l;
    switch (p.step) {
        case 0:
            l.tilt_layout = true;
            add(&l, 28, 0);
            add(&l, 29, 1);
            add(&l, 30, 2);
            // Offset 3 is skipped, which leaves a blank line before the last two texts.
            add(&l, 31, 4);
            add(&l, 32, 5);
            break;
        case 1:
            add(&l, finished(p, answer) ? 33 : 34, 0);
            break;
        default:
            break;
    }
    return l;
}

int32_t trim_first_line_y(int32_t d) {
    // The fraction is cut off: d = 15 gives 22.5 + 61 = 83.5, so 83.
    return static_cast<int32_t>(static_cast<double>(d) * 1.5 + 61.0);
}

int32_t tilt_first_line_y(int32_t d) {
    return static_cast<int32_t>(static_cast<float>(d) * 1.5f + 35.0f);
}
