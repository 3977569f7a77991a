/*
 * Times the start of each draw from the last flip and a ring of recent draw times. A turn calls
 * pace_wait_to_draw, pace_drawn and pace_flipped in that order, as each leaves in g_pace what a
 * later call reads.
 */
#include "core/pace.h"

#include <cerrno>
#include <ctime>

#include "os/clock.h"

namespace {

struct Pace {
    uint64_t flipped_us = 0;
    uint64_t drawing_from_us = 0;
    uint64_t late_us = 0;
    uint64_t draws[PACE_WINDOW] = {};
    int next = 0;
};

Pace g_pace;

void sleep_until(uint64_t at_us) {
    timespec at{};
    at.tv_sec = static_cast<time_t>(at_us / 1000000u);
    at.tv_nsec = static_cast<long>(at_us % 1000000u) * 1000;
    // The deadline is absolute, so a sleep cut short by a signal resumes without growing longer.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {}
}

}  // namespace

// Unfilled slots are zero, so after a reset the lead is the margin alone.
uint64_t pace_lead_us() {
    uint64_t longest = 0;
    for (uint64_t d : g_pace.draws)
        longest = d > longest ? d : longest;
    return longest + PACE_MARGIN_US;
}

// A flip at 100000 with a lead of 6000 gives 94000 plus one period.
uint64_t pace_draw_time(uint64_t flipped_us, uint64_t now_us, uint64_t lead_us) {
    if (flipped_us == 0 || lead_us >= PACE_PERIOD_US) return now_us;
    const uint64_t at = flipped_us + PACE_PERIOD_US - lead_us;
    return at > now_us ? at : now_us;
}

void pace_note_draw(uint64_t us) {
    g_pace.draws[g_pace.next] = us;
    g_pace.next = (g_pace.next + 1) % PACE_WINDOW;
}

void pace_wait_to_draw() {
    const uint64_t now = clock_us();
    const uint64_t at = pace_draw_time(g_pace.flipped_us, now, pace_lead_us());
    // Cleared first, so that a turn without a sleep does not count the previous turn's lateness.
    g_pace.late_us = 0;
    if (at > now) {
        sleep_until(at);
        const uint64_t woke = clock_us();
        g_pace.late_us = woke > at ? woke - at : 0;
    }
    g_pace.drawing_from_us = clock_us();
}

void pace_drawn() {
    pace_note_draw(clock_us() - g_pace.drawing_from_us + g_pace.late_us);
}

void pace_flipped() {
    g_pace.flipped_us = clock_us();
}

void pace_reset() {
    g_pace = Pace{};
}
