// PAGE_TRIM_CALIBRATION and PAGE_TILT_CALIBRATION: the guided procedures that teach the
// steering unit the trim end points and the upper tilt limit. Each page draws its whole
// content by step; the steering unit's acknowledgement redraws it with the result.
#include <cstdint>

#include "gfx/bitmaps.h"
#include "gfx/canvas.h"
#include "gfx/text.h"
#include "n2k/n2k.h"
#include "os/clock.h"
#include "storage/settings.h"
#include "ui/calibration_pages.h"
#include "ui/gauge_keys.h"
#include "ui/key_bar.h"
#include "ui/layout_px.h"
#include "ui/page.h"
#include "ui/settings_frame.h"
#include "ui/text_metrics.h"
#include "ui/text_style.h"
#include "ui/texts.h"
#include "ui/trim_tilt_steps.h"

namespace {

constexpr int32_t kLinesObject = 60;
constexpr uint16_t kPanelEdge = 0xFFFE;
constexpr uint16_t kPanel = 0x126F;
constexpr uint16_t kLineColour = 0xD69A;

CalibrationProcedure g_trim;
CalibrationProcedure g_tilt;
// Whether the page as drawn waits for the steering units: an answer, or the end of the wait
// without one, draws it again.
bool g_drawn_waiting = false;

SteeringView steering_view() {
    return {n2k_steering_answer_from, clock_ms()};
}

bool send_trim(uint32_t step, N2kSteeringTargets* sent_to) {
    return n2k_cmd_trim_calibration(step, sent_to);
}
bool send_tilt(uint32_t step, N2kSteeringTargets* sent_to) {
    return n2k_cmd_tilt_calibration(step, sent_to);
}

void trim_confirm_key() {
    if (trim_confirm(&g_trim, send_trim, steering_view())) page_request_redraw();
    g_drawn_waiting = true;
}
void trim_back() {
    calibration_leave(&g_trim);
    page_back();
}
void tilt_confirm_key() {
    if (tilt_confirm(&g_tilt, send_tilt, steering_view())) page_request_redraw();
    g_drawn_waiting = true;
}
void tilt_reset_key() {
    tilt_reset(&g_tilt, send_tilt, steering_view());
}
void tilt_back() {
    calibration_leave(&g_tilt);
    page_back();
}

void blank_key(int32_t key) {
    key_bar_set_images(key, gfx_img_key_blank, gfx_img_key_blank_pressed);
}

// Only the port (or only) display calibrates; any other shows that and offers back.
bool draw_invalid(KeyHandler back) {
    // A true result means the screen is complete and the caller must return at once, or it would
    // draw the procedure over it. At position 0 nothing has been touched yet.
    if (settings_engine_position() == 0) return false;
    common_gauge_keys();
    // Key 4 is left as the common keys set it.
    for (int32_t key = 1; key <= 3; ++key)
        blank_key(key);
    key_bar_set_images(5, gfx_img_key_back, gfx_img_key_back_pressed);
    key_bar_on_release(5, back);
    settings_frame_draw("INVALID");
    return true;
}

void draw_instruction_panel() {
    const int32_t w = gfx_width();
    constexpr int32_t bg = GFX_LAYER_BACKGROUND;
    gfx_fill_rect(-1, 0, layout_px(50), w - 1, layout_px_last(107), kPanelEdge, 100, bg);
    gfx_fill_rect(-1, 0, layout_px(195), w - 1, layout_px_last(196), kPanelEdge, 100, bg);
    gfx_fill_rect(-1, 0, layout_px(52), w - 1, layout_px_last(194), kPanel, 100, bg);
}

void draw_lines(const CalibrationLines& lines) {
    // The lines' places follow from the layout's line pitch, and are then carried to the panel.
    const int32_t d = text_metrics_detail_font_size();
    const int32_t y0 = lines.tilt_layout ? tilt_first_line_y(d) : trim_first_line_y(d);
    const int32_t x = (gfx_width() - 1) / 2;
    text_style(GFX_FACE_SANS, layout_px(text_metrics_instruction_font_size()), TEXT_ALIGN_CENTRE,
               layout_px(2));
    for (int32_t i = 0; i < lines.count; ++i) {
        draw_label(kLinesObject, x, layout_px(y0 + d * lines.offset[i]),
                   localized_text(TextTable::general, lines.text[i]), kLineColour, 100,
                   GFX_LAYER_FOREGROUND);
    }
}

void trim_draw() {
    if (draw_invalid(trim_back)) return;
    common_gauge_keys();
    if (g_trim.step == 2) {
        blank_key(1);
    } else {
        key_bar_set_images(1, gfx_img_key_ok, gfx_img_key_ok_pressed);
    }
    key_bar_on_release(1, trim_confirm_key);
    for (int32_t key = 2; key <= 4; ++key)
        blank_key(key);
    key_bar_set_images(5, gfx_img_key_back, gfx_img_key_back_pressed);
    key_bar_on_release(5, trim_back);
    settings_frame_draw(localized_text(TextTable::general, 35));
    draw_instruction_panel();
    draw_lines(trim_lines(g_trim, steering_view()));
    g_drawn_waiting = calibration_answer(g_trim, steering_view()) == CalibrationAnswer::waiting;
}

void tilt_draw() {
    if (draw_invalid(tilt_back)) return;
    common_gauge_keys();
    const bool result = g_tilt.step == 1;
    if (result) {
        blank_key(1);
        blank_key(2);
    } else {
        key_bar_set_images(1, gfx_img_key_ok, gfx_img_key_ok_pressed);
        key_bar_set_images(2, gfx_img_key_close, gfx_img_key_close_pressed);
    }
    key_bar_on_release(1, tilt_confirm_key);
    key_bar_on_release(2, tilt_reset_key);
    blank_key(3);
    blank_key(4);
    key_bar_set_images(5, gfx_img_key_back, gfx_img_key_back_pressed);
    key_bar_on_release(5, tilt_back);
    settings_frame_draw(localized_text(TextTable::general, 36));
    draw_instruction_panel();
    draw_lines(tilt_lines(g_tilt, steering_view()));
    g_drawn_waiting = calibration_answer(g_tilt, steering_view()) == CalibrationAnswer::waiting;
}

// A command the units leave unanswered redraws the page when its wait ends, as an answer does.
void wait_for(const CalibrationProcedure& p) {
    if (g_drawn_waiting && calibration_answer(p, steering_view()) != CalibrationAnswer::waiting) {
        g_drawn_waiting = false;
        page_request_redraw();
    }
}
void trim_update() {
    wait_for(g_trim);
}
void tilt_update() {
    wait_for(g_tilt);
}

// The per-frame update of both pages: their content comes entirely from the draw functions, so a
// change shows only after a redraw.
void nothing() {}

}  // namespace

void trim_calibration_page_register() {
    page_register(PAGE_TRIM_CALIBRATION, nullptr, trim_draw, trim_update, nothing);
}

void tilt_calibration_page_register() {
    page_register(PAGE_TILT_CALIBRATION, nullptr, tilt_draw, tilt_update, nothing);
}
