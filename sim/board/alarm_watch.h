// The alarm as a person near the helm would notice it: the buzzer's PWM duty and output 2 of
// the simulated I/O board, read from outside the display. "helmsim run" prints one line when
// the alarm starts and one when it stops; "helmsim view" shows both outputs beside the panel.
#pragma once

#include <cstdint>
#include <string>

#include "sim/cmd/peers.h"

struct AlarmOutputs {
    bool buzzer = false;
    int output2 = -1;  // 1 on, 0 off, -1 no board answered
};

// The buzzer from the root's PWM duty file; output 2 from the simulated board's control socket.
AlarmOutputs alarm_watch_outputs(const std::string& root);

// Tells the alarm cadence from key beeps and the one long beep of a first start: output 2
// switching on, or a second buzzer sound of 300 ms or more within 1600 ms of the last, starts
// the alarm; it stops when neither pulsed for 1600 ms (longer than one beat).
struct AlarmWatch {
    bool sounding = false;
    bool buzzer = false;
    uint32_t buzzer_since = 0;
    bool buzzer_counted = false;
    int output2 = 0;
    uint32_t last_pulse = 0;
    bool pulsed = false;  // last_pulse holds a pulse
};
constexpr uint32_t ALARM_WATCH_LONG_BEEP_MS = 300;
constexpr uint32_t ALARM_WATCH_QUIET_MS = 1600;

// One reading at now_ms: +1 when the alarm started, -1 when it stopped, 0 otherwise.
int alarm_watch_step(AlarmWatch* w, const AlarmOutputs& o, uint32_t now_ms);

// The peer of "helmsim run": a thread that reads the outputs every 20 ms and prints
// "helmsim: alarm sounding (buzzer and output 2 pulse)" and "helmsim: alarm silent".
bool alarm_watch_start(const RunOptions& options);
void alarm_watch_stop();
