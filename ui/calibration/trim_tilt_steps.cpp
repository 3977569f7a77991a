/*
 * Steps the trim and tilt calibrations: a confirm sends one command to the steering units and
 * moves the procedure on. The outcome of the latest command is not stored but worked out by
 * calibration_answer() from the acknowledgement counts noted at the send, the current view and the
 * clock. The line builders ask the same function, so the text and the confirm logic agree on
 * whether an answer is awaited. The caller owns the procedure and passes a fresh view with each
 * call.
 */
#include "ui/calibration/trim_tilt_steps.h"

namespace {

void add(CalibrationLines* l, int32_t text, int32_t offset) {
    l->text[l->count] = text;
    l->offset[l->count] = offset;
    ++l->count;
}

void send_step(CalibrationProcedure* p, CalibrationSend send, uint32_t step,
               const SteeringView& view) {
    N2kSteeringTargets targets{};
    // The send comes first because it fills in the targets whose counts are noted below.
    p->send_result = send(step, &targets) ? 1 : 0;
    p->targets = targets;
    // What each unit had said before: only an answer after the send is one to this command.
    for (uint8_t i = 0; i < targets.count && i < 2; ++i)
        p->acknowledgements_at_send[i] = view.answer_from(targets.address[i]).acknowledgements;
    p->sent_ms = view.now_ms;
}

bool waiting(const CalibrationProcedure& p, const SteeringView& view) {
    return calibration_answer(p, view) == CalibrationAnswer::waiting;
}

}  // namespace

CalibrationAnswer calibration_answer(const CalibrationProcedure& p, const SteeringView& view) {
    // A failed send is not waiting, so a step that allows another try can send again at once.
    if (p.send_result != 1 || p.targets.count == 0) return CalibrationAnswer::not_sent;
    bool all = true;
    for (uint8_t i = 0; i < p.targets.count && i < 2; ++i) {
        const N2kSteeringAnswer a = view.answer_from(p.targets.address[i]);
        if (a.acknowledgements == p.acknowledgements_at_send[i]) {
            all = false;
        } else if (a.ok == 0) {
            // One refusal decides at once, even if the other unit has yet to answer; taken needs
            // them all.
            return CalibrationAnswer::refused;
        }
    }
    // Checked before the clock, so acknowledgements arriving after the time limit still count as
    // taken.
    if (all) return CalibrationAnswer::taken;
    return view.now_ms - p.sent_ms < CALIBRATION_ANSWER_MS ? CalibrationAnswer::waiting
                                                           : CalibrationAnswer::unanswered;
}

bool trim_confirm(CalibrationProcedure* p, CalibrationSend send, const SteeringView& view) {
    switch (p->step) {
        case 0:
            if (waiting(*p, view)) return false;
            send_step(p, send, 1, view);  // the 0 % point
            p->step = 1;
            return true;
        case 1:
            if (waiting(*p, view)) return false;
            // Must be kept before the second send, which overwrites the targets and counts this
            // answer is derived from.
            p->first_point_taken = calibration_answer(*p, view) == CalibrationAnswer::taken;
            p->step = 2;
            // A 0 % point the units did not take fails the calibration: the 100 % point is not
            // taught on top of it.
            if (!p->first_point_taken) return true;
            send_step(p, send, 0, view);  // the 100 % point
            return false;
        default:
            return false;
    }
}

bool tilt_confirm(CalibrationProcedure* p, CalibrationSend send, const SteeringView& view) {
    if (p->step != 0 || waiting(*p, view)) return false;
    send_step(p, send, 1, view);  // the current position as upper limit
    p->step = 1;
    return false;
}

void tilt_reset(CalibrationProcedure* p, CalibrationSend send, const SteeringView& view) {
    // The step stays 0, so the reset can be repeated and the upper limit confirmed once its answer
    // is no longer awaited.
    if (p->step == 0 && !waiting(*p, view)) send_step(p, send, 0, view);
}

void calibration_leave(CalibrationProcedure* p) {
    *p = CalibrationProcedure{};
}

CalibrationLines trim_lines(const CalibrationProcedure& p, const SteeringView& view) {
    CalibrationLines l;
    // Until the 100 % point is answered, the lines of step 1 stay up instead of a verdict.
    const bool result_awaited = p.step == 2 && p.first_point_taken && waiting(p, view);
    if (p.step == 0 || p.step == 1 || result_awaited) {
        add(&l, 22, 0);
        add(&l, p.step == 0 ? 23 : 24, 1);
        add(&l, 25, 2);
    } else {
        const bool finished =
            p.first_point_taken && calibration_answer(p, view) == CalibrationAnswer::taken;
        add(&l, finished ? 26 : 27, 0);
    }
    return l;
}

CalibrationLines tilt_lines(const CalibrationProcedure& p, const SteeringView& view) {
    CalibrationLines l;
    if (p.step == 0 || waiting(p, view)) {
        l.tilt_layout = true;
        add(&l, 28, 0);
        add(&l, 29, 1);
        add(&l, 30, 2);
        // Offset 3 is left out, setting the last two texts apart.
        add(&l, 31, 4);
        add(&l, 32, 5);
    } else {
        add(&l, calibration_answer(p, view) == CalibrationAnswer::taken ? 33 : 34, 0);
    }
    return l;
}

int32_t trim_first_line_y(int32_t d) {
    // The cast drops the fraction: 11 gives 77.5 and so 77.
    return static_cast<int32_t>(static_cast<double>(d) * 1.5 + 61.0);
}

int32_t tilt_first_line_y(int32_t d) {
    return static_cast<int32_t>(static_cast<float>(d) * 1.5f + 35.0f);
}
