/*
 * Watches the buzzer and board output 2 from a background thread and prints a line when the alarm
 * starts or stops. Each pass samples both outputs, then gives the reading and the time to a step
 * function that keeps all its memory in the caller's AlarmWatch, so it can run without thread or
 * clock. Start and stop share one global thread and its run flag.
 */
#include "sim/board/alarm_watch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "os/clock.h"
#include "sim/board/ioboard_sim.h"
#include "sim/board/ioboard_sim_peer.h"

namespace {

constexpr const char* kBuzzerDuty = "/sys/class/pwm/pwmchip0/pwm0/duty_cycle";
constexpr int kPollMs = 20;

struct Watcher {
    std::thread thread;
    std::atomic<bool> running{false};
};

Watcher g_watcher;

void run(std::string root) {
    AlarmWatch w;
    while (g_watcher.running.load()) {
        const int change = alarm_watch_step(&w, alarm_watch_outputs(root), clock_ms());
        if (change > 0) std::printf("helmsim: alarm sounding (buzzer and output 2 pulse)\n");
        if (change < 0) std::printf("helmsim: alarm silent\n");
        if (change != 0) std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

}  // namespace

AlarmOutputs alarm_watch_outputs(const std::string& root) {
    AlarmOutputs o;
    std::ifstream duty(root + kBuzzerDuty);
    long ns = 0;
    // A duty file that is missing or holds no number leaves the buzzer reported as off.
    if (duty >> ns) o.buzzer = ns > 0;
    const std::string answer = ioboard_sim_send_control(ioboard_sim_socket(root), "outputs");
    std::istringstream in(answer);
    std::string ok, first, second;
    // An "error: ..." answer fails the "ok" test, so output2 stays -1. With "ok 00 64" the second
    // level is 0x64 and output2 becomes 1.
    if (in >> ok >> first >> second && ok == "ok") {
        o.output2 = std::strtoul(second.c_str(), nullptr, 16) != 0 ? 1 : 0;
    }
    return o;
}

int alarm_watch_step(AlarmWatch* w, const AlarmOutputs& o, uint32_t now_ms) {
    const bool output_on = o.output2 == 1 && w->output2 != 1;
    w->output2 = o.output2;
    if (o.buzzer && !w->buzzer) {
        w->buzzer_since = now_ms;
        w->buzzer_counted = false;
    }
    w->buzzer = o.buzzer;
    bool long_beep = false;
    if (o.buzzer && !w->buzzer_counted && now_ms - w->buzzer_since >= ALARM_WATCH_LONG_BEEP_MS) {
        w->buzzer_counted = true;
        long_beep = true;
    }
    if (output_on || long_beep) {
        // Long beeps counted at 300 ms and 1300 ms are 1000 ms apart, so the second one starts the
        // alarm.
        const bool again = w->pulsed && now_ms - w->last_pulse < ALARM_WATCH_QUIET_MS;
        w->last_pulse = now_ms;
        w->pulsed = true;
        if (!w->sounding && (output_on || again)) {
            w->sounding = true;
            return 1;
        }
        return 0;
    }
    if (w->sounding && !o.buzzer && o.output2 != 1 &&
        now_ms - w->last_pulse >= ALARM_WATCH_QUIET_MS) {
        w->sounding = false;
        return -1;
    }
    return 0;
}

bool alarm_watch_start(const RunOptions& options) {
    g_watcher.running.store(true);
    g_watcher.thread = std::thread(run, options.root);
    return true;
}

void alarm_watch_stop() {
    // The flag must drop before the join, or the loop would never end.
    g_watcher.running.store(false);
    if (g_watcher.thread.joinable()) g_watcher.thread.join();
}
