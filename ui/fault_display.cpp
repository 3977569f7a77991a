#include "ui/fault_display.h"

#include <atomic>

#include "io/ioboard.h"
#include "n2k/n2k.h"
#include "os/clock.h"
#include "os/timer.h"
#include "platform/buzzer.h"
#include "storage/settings.h"
#include "ui/fault_list.h"
#include "ui/fault_popup.h"
#include "ui/fault_table.h"
#include "ui/page.h"

namespace {

constexpr uint32_t kTimeoutFirstMs = 100;
constexpr uint32_t kTimeoutPeriodMs = 1000;
constexpr uint32_t kCadencePeriodMs = 1000;
constexpr uint32_t kCadenceOnMs = 500;
constexpr int kAlarmOutput = 2;

// Main-thread state of the monitors; the cadence flag is read on the timer service too.
struct FaultDisplay {
    std::atomic<bool> initialised{false};
    std::atomic<bool> cadence{false};
    bool sound_armed = true;
    int32_t last_unacknowledged = 0;
    bool popup_shown = false;
};

FaultDisplay g_display;

void output_off() {
    ioboard_set_output(kAlarmOutput, 0);
}

// Timer service. A beat already collected by a tick runs once more after a stop; the flag
// keeps it silent.
void cadence_beat() {
    if (!g_display.cadence.load()) return;
    buzzer_beep(kCadenceOnMs);
    ioboard_set_output(kAlarmOutput, 1);
    timer_register(output_off, kCadenceOnMs, 0);
}

void cadence_start() {
    g_display.cadence.store(true);
    cadence_beat();
    timer_register(cadence_beat, kCadencePeriodMs, kCadencePeriodMs);
}

void cadence_stop() {
    const bool was_running = g_display.cadence.exchange(false);
    timer_unregister(cadence_beat);
    if (!was_running) return;
    timer_unregister(output_off);
    buzzer_off();
    output_off();
}

void timeout_tick() {
    fault_list_timeout(clock_ms());
}

void popup_monitor() {
    const int32_t count = fault_list_unacknowledged_count();
    if (count == 0) {
        if (g_display.last_unacknowledged != 0) {
            cadence_stop();
            page_request_redraw();
        }
        if (g_display.popup_shown) {
            page_hook_remove(PAGE_HOOK_AFTER_UPDATE, fault_popup_draw);
            page_request_redraw();
            g_display.popup_shown = false;
            g_display.sound_armed = true;
        }
    } else {
        const int32_t newest = fault_list_newest_unacknowledged();
        fault_popup_set_newest(newest);
        if (g_display.sound_armed && fault_list_new_audible_up_to(newest)) {
            cadence_start();
            g_display.sound_armed = false;
        }
        page_hook_add(PAGE_HOOK_AFTER_UPDATE, fault_popup_draw);
        if (!g_display.popup_shown) page_request_redraw();
        g_display.popup_shown = true;
    }
    g_display.last_unacknowledged = count;
}

// The sound is spent only by starting the cadence, as on the gauge pages: a silent fault seen
// first must not leave a serious one that follows it without its alarm.
void sound_monitor() {
    const int32_t count = fault_list_unacknowledged_count();
    if (count == 0) {
        if (g_display.last_unacknowledged != 0) cadence_stop();
        g_display.sound_armed = true;
    } else if (g_display.sound_armed && fault_list_new_audible_up_to(FAULT_LIST_SIZE - 1)) {
        cadence_start();
        g_display.sound_armed = false;
    }
    g_display.last_unacknowledged = count;
}

// The pop-up belongs to the page that turned it on.
void remove_popup_monitor() {
    page_hook_remove(PAGE_HOOK_FRAME_START, popup_monitor);
}

void remove_popup_drawing() {
    page_hook_remove(PAGE_HOOK_AFTER_UPDATE, fault_popup_draw);
}

}  // namespace

void fault_display_init() {
    // Once at start-up; a second call (tests) starts again from an empty list.
    g_display.initialised.store(false);
    cadence_stop();
    g_display.sound_armed = true;
    g_display.last_unacknowledged = 0;
    g_display.popup_shown = false;
    fault_texts_build(settings_language());
    fault_list_init();
    fault_popup_init();
    page_hook_add(PAGE_HOOK_ENTERED, remove_popup_monitor);
    page_hook_add(PAGE_HOOK_ENTERED, remove_popup_drawing);
    page_request_redraw();
    timer_register(timeout_tick, kTimeoutFirstMs, kTimeoutPeriodMs);
    g_display.initialised.store(true);
    n2k_set_fault_sink(fault_report_bitmap);
}

bool fault_display_is_initialised() {
    return g_display.initialised.load();
}

void fault_report(uint32_t group, uint32_t code, uint32_t source, uint32_t active) {
    if (!g_display.initialised.load()) return;
    // The low-oil row lies outside the message's 5-bit group field; only a caller that is not
    // the receive handler could name it, and it must not raise an alarm either way.
    if (group == FAULT_GROUP_LOW_OIL || fault_find(group, code) < 0) return;
    fault_list_report(group, code, source, active != 0, clock_ms());
}

void fault_report_done() {
    if (!g_display.initialised.load()) return;
    fault_list_report_done();
}

void fault_report_bitmap(uint32_t group, uint32_t source, const uint8_t* bitmap, uint32_t bytes) {
    if (!g_display.initialised.load()) return;
    // As fault_report: the low-oil row takes no report; the message still ends.
    if (group == FAULT_GROUP_LOW_OIL) bytes = 0;
    fault_list_report_bitmap(group, source, bitmap, bytes, clock_ms());
}

void fault_popup_monitor_on() {
    if (!g_display.initialised.load()) return;
    page_hook_add(PAGE_HOOK_FRAME_START, popup_monitor);
}

void fault_popup_monitor_off() {
    if (!g_display.initialised.load()) return;
    remove_popup_monitor();
}

void fault_add_sound_monitor() {
    if (!g_display.initialised.load()) return;
    page_hook_add(PAGE_HOOK_AFTER_UPDATE, sound_monitor);
}

void fault_acknowledge() {
    if (!g_display.initialised.load()) return;
    fault_list_acknowledge();
    g_display.sound_armed = true;
    cadence_stop();
    page_request_redraw();
}

bool fault_alarm_is_running() {
    return g_display.cadence.load();
}
