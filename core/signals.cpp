/*
 * Turns signals into ordinary calls on one dedicated thread: the set is blocked, then taken one
 * signal at a time with sigwaitinfo, so the work runs in normal thread context and not in a signal
 * handler. The set must be blocked before the thread starts, because the thread inherits the mask
 * and an unblocked SIGALRM would by default end the process.
 */
#include "core/signals.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/app_state.h"
#include "os/timer.h"
#include "storage/fs.h"

namespace {

sigset_t handled_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    return set;
}

void start_interval_timer() {
    itimerval tv{};
    // The first expiry must be non-zero or the timer stays disarmed; the interval then repeats it
    // every 10000 us.
    tv.it_value.tv_usec = 10000;
    tv.it_interval.tv_usec = 10000;
    // Without the tick no software timer runs: nothing ages, commits or stops beeping.
    if (setitimer(ITIMER_REAL, &tv, nullptr) != 0) {
        std::printf("ERROR: Failed to start the 10 ms timer! (%s)\n", std::strerror(errno));
    }
}

}  // namespace

void signals_block_handled() {
    const sigset_t set = handled_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool signal_thread_start() {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, signal_thread_main, nullptr) != 0) return false;
    pthread_detach(thread);
    return true;
}

void* signal_thread_main(void*) {
    sched_param param{};
    param.sched_priority = 99;
    pthread_setschedparam(pthread_self(), SCHED_RR, &param);  // without privileges: as it is
    start_interval_timer();
    const sigset_t set = handled_set();
    // Tested after each signal, so with the timer running a request from another thread is noticed
    // at the next tick.
    while (!is_shutdown_requested()) {
        const int sig = sigwaitinfo(&set, nullptr);
        if (sig < 0) {
            if (errno == EINTR) continue;
            break;
        }
        switch (sig) {
            case SIGALRM:
                // Pending SIGALRMs do not queue: expiries that pass while a tick is still being
                // handled merge into one.
                if (app_is_started()) timer_tick();
                break;
            case SIGTERM:
                request_shutdown(0);
                break;
            case SIGUSR1:
                if (app_is_started()) fs_notify_event(0);
                break;
            case SIGUSR2:
                if (app_is_started()) fs_notify_event(1);
                break;
            default:
                // Other threads still run: no destructors under their feet.
                std::printf("\n\nUnhandled Signal %d!!\n\n", sig);
                std::fflush(nullptr);
                _exit(-1);
        }
    }
    return nullptr;
}
