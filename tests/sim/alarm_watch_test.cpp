// How helmsim run tells the alarm cadence from other sounds, on readings of the two outputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board/alarm_watch.h"

namespace {

// A reading every 20 ms from 0 to end_ms; buzzer and output 2 on where the intervals say.
struct Interval {
    // Half-open, in milliseconds: {1000, 1500} is on for the readings at 1000 through 1480 and
    // already off at 1500.
    uint32_t from, to;
};
struct Signal {
    std::vector<Interval> buzzer, output2;
};

bool inside(const std::vector<Interval>& on, uint32_t t) {
    for (const Interval& i : on)
        if (t >= i.from && t < i.to) return true;
    return false;
}

// Plays the signal through a fresh watch and writes each nonzero step as text, so a whole run
// compares as one string. "start@1000 " keeps its trailing space, which the expected strings must
// carry too.
std::string events(const Signal& s, uint32_t end_ms, bool board = true) {
    AlarmWatch w;
    std::string out;
    for (uint32_t t = 20; t <= end_ms; t += 20) {
        AlarmOutputs o;
        o.buzzer = inside(s.buzzer, t);
        // -1 means there is no board to read, which differs from 0, an output that is read and
        // off.
        o.output2 = board ? (inside(s.output2, t) ? 1 : 0) : -1;
        const int e = alarm_watch_step(&w, o, t);
        if (e != 0) out += (e > 0 ? "start@" : "stop@") + std::to_string(t) + " ";
    }
    return out;
}

// Without output 2 the start comes at 2300, which is 300 ms into the second beat. A single 500 ms
// beep therefore gives no event. In the last case output 2 alone is enough, and a second alarm is
// reported after the first has stopped.
TEST(AlarmWatch, CadenceStartsAndStopsOtherSoundsDoNot) {
    const Signal cadence = {{{1000, 1500}, {2000, 2500}, {3000, 3500}},
                            {{1000, 1500}, {2000, 2500}, {3000, 3500}}};
    const struct {
        const char* name;
        Signal signal;
        bool board;
        std::string expected;
    } cases[] = {
        {"key beeps", {{{1000, 1100}, {1300, 1400}, {1600, 1700}}, {}}, true, ""},
        {"the one long beep of a first start", {{{1000, 1500}}, {}}, true, ""},
        {"cadence", cadence, true, "start@1000 stop@4900 "},
        {"cadence without a board: from the second beat", cadence, false, "start@2300 stop@4900 "},
        {"two alarms",
         {{}, {{1000, 1500}, {2000, 2500}, {6000, 6500}}},
         true,
         "start@1000 stop@3600 start@6000 stop@7600 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(events(c.signal, 9000, c.board), c.expected);
    }
}

}  // namespace
