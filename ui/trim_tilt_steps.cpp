#include "ui/trim_tilt_steps.h"

namespace {

void add(CalibrationLines* l, int32_t text, int32_t offset) {
    l->text[l->count] = text;
    l->offset[l->count] = offset;
    ++l->count;
}

bool finished(const CalibrationProcedure& p, uint32_t command_ok) {
    return p.send_result == 1 && command_ok != 0;
}

}  // namespace

bool trim_confirm(CalibrationProcedure* p, CalibrationSend send) {
    switch (p->step) {
        case 0:
            p->send_result = send(1) ? 1 : 0;  // the 0 % point
            p->step = 1;
            return true;
        case 1:
            p->send_result = send(0) ? 1 : 0;  // the 100 % point
            p->step = 2;
            return false;
        case 2:
            p->step = 3;
            return false;
        default:
            return false;
    }
}

bool tilt_confirm(CalibrationProcedure* p, CalibrationSend send) {
    switch (p->step) {
        case 0:
            p->send_result = send(1) ? 1 : 0;  // the current position as upper tilt limit
            p->step = 1;
            return false;
        case 1:
            p->step = 2;
            return false;
        default:
            return false;
    }
}

void tilt_reset(CalibrationProcedure* p, CalibrationSend send) {
    if (p->step == 0) p->send_result = send(0) ? 1 : 0;
}

void calibration_leave(CalibrationProcedure* p) {
    p->step = 0;
    p->send_result = 0;
}

CalibrationLines trim_lines(const CalibrationProcedure& p, uint32_t command_ok) {
    CalibrationLines l;
    switch (p.step) {
        case 0:
        case 1:
            add(&l, 22, 0);
            add(&l, p.step == 0 ? 23 : 24, 1);
            add(&l, 25, 2);
            break;
        case 2:
            add(&l, finished(p, command_ok) ? 26 : 27, 0);
            break;
        default:
            break;
    }
    return l;
}

CalibrationLines tilt_lines(const CalibrationProcedure& p, uint32_t command_ok) {
    CalibrationLines l;
    switch (p.step) {
        case 0:
            l.tilt_layout = true;
            add(&l, 28, 0);
            add(&l, 29, 1);
            add(&l, 30, 2);
            add(&l, 31, 4);
            add(&l, 32, 5);
            break;
        case 1:
            add(&l, finished(p, command_ok) ? 33 : 34, 0);
            break;
        default:
            break;
    }
    return l;
}

int32_t trim_first_line_y(int32_t d) {
    return static_cast<int32_t>(static_cast<double>(d) * 1.5 + 61.0);
}

int32_t tilt_first_line_y(int32_t d) {
    return static_cast<int32_t>(static_cast<float>(d) * 1.5f + 35.0f);
}
