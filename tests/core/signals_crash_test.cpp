// Signals and crashes in a child process, where a shutdown or a fatal signal ends only the
// child.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/app_state.h"
#include "core/crash.h"
#include "core/layers.h"
#include "core/signals.h"
#include "os/thread.h"
#include "os/timer.h"
#include "storage/fs.h"
#include "tests/support/test_support.h"

namespace {

struct Child {
    pid_t pid;
    int err_fd;  // the child's standard error
};

template <typename Body>
Child spawn(Body body) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        die_with_parent(parent);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        body();
        _exit(99);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

std::string drain(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

std::atomic<int> g_ticks{0};
void on_tick() {
    g_ticks.fetch_add(1);
}

TEST(SignalThread, TicksTimersOnlyAfterStartAndShutsDownOnSigterm) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const Child child = spawn([&] {
        signals_block_handled();
        timer_init(20);
        timer_register(on_tick, 10, 10);
        signal_thread_start();
        usleep(100000);
        const int before = g_ticks.load();  // not started yet: no tick may have run
        app_set_started();
        usleep(100000);
        const int after = g_ticks.load();
        char report[64];
        const int n = std::snprintf(report, sizeof report, "%d %d\n", before, after);
        (void)!write(pipe_fds[1], report, static_cast<size_t>(n));
        while (!is_shutdown_requested())
            usleep(1000);
        _exit(get_exit_code());
    });
    close(pipe_fds[1]);
    char report[64] = {};
    ASSERT_GT(read(pipe_fds[0], report, sizeof report - 1), 0);
    int before = -1, after = -1;
    ASSERT_EQ(std::sscanf(report, "%d %d", &before, &after), 2);
    EXPECT_EQ(before, 0);
    EXPECT_GT(after, 3);  // about ten 10 ms ticks in 100 ms, some may merge
    kill(child.pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    drain(child.err_fd);
    close(pipe_fds[0]);
}

std::atomic<int> g_events{-1};
void on_event(int32_t code) {
    g_events.store(code);
}

TEST(SignalThread, UserSignalsBeforeStartAreForgotten) {
    const Child child = spawn([] {
        signals_block_handled();
        fs_set_event_hook(on_event);
        signal_thread_start();
        kill(getpid(), SIGUSR1);
        usleep(100000);
        if (g_events.load() != -1) _exit(1);  // passed on before start-up finished
        app_set_started();
        usleep(50000);
        if (g_events.load() != -1) _exit(2);  // remembered and delivered late
        kill(getpid(), SIGUSR2);
        for (int i = 0; i < 200 && g_events.load() != 1; ++i)
            usleep(5000);
        _exit(g_events.load() == 1 ? 0 : 3);
    });
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    drain(child.err_fd);
}

void divide_by_zero(OsThread*, void*) {
    // A real integer division by zero is undefined behaviour the sanitizers would report first;
    // the fault is what matters here, so it is delivered as the CPU would deliver it.
    raise(SIGFPE);
}

TEST(CrashHandler, ACrashOnASecondThreadReportsOnceAndEndsByTheSameSignal) {
    const Child child = spawn([] {
        crash_handler_install();
        os_thread_lock_init();
        OsThread t = nullptr;
        os_thread_create(&t, divide_by_zero, nullptr, 3);
        sleep(5);
    });
    int status = 0;
    const std::string err = drain(child.err_fd);
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << err;
    EXPECT_EQ(WTERMSIG(status), SIGFPE);
    EXPECT_EQ(count(err, "SIGNAL: Floating point exception(8):\n"), 1) << err;
    EXPECT_EQ(count(err, "STACKTRACE:\n"), 1);
    // Frames follow the heading, one per line.
    const size_t trace = err.find("STACKTRACE:\n");
    EXPECT_GE(count(err.substr(trace), "\n"), 3) << err;
}

// The frame stays on the stack (volatile) and the recursion is not provably endless, so the
// compiler neither turns it into a loop nor warns; it ends only by overflowing the stack.
volatile bool g_recurse = true;
int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (!g_recurse) return frame[0];
    return recurse(depth + 1) + frame[0];
}

void overflow_stack(OsThread*, void*) {
    recurse(0);
}

// A stack overflow leaves no stack for the handler: it must run on its alternate stack, on the
// main thread and on the threads the OS layer starts.
TEST(CrashHandler, AStackOverflowOnAnyThreadIsReported) {
    for (const bool second_thread : {false, true}) {
        SCOPED_TRACE(second_thread ? "second thread" : "main thread");
        const Child child = spawn([second_thread] {
            crash_handler_install();
            layers_connect();
            if (!second_thread) overflow_stack(nullptr, nullptr);
            os_thread_lock_init();
            OsThread t = nullptr;
            os_thread_create(&t, overflow_stack, nullptr, 3);
            sleep(30);
        });
        int status = 0;
        const std::string err = drain(child.err_fd);
        ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << err;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        EXPECT_EQ(count(err, "SIGNAL: Segmentation fault(11):\n"), 1) << err;
        const size_t trace = err.find("STACKTRACE:\n");
        ASSERT_NE(trace, std::string::npos) << err;
        EXPECT_GE(count(err.substr(trace), "\n"), 3) << err;
    }
}

TEST(CrashHandler, TwoCrashesReportOnce) {
    const Child child = spawn([] {
        crash_handler_install();
        // A first "crash" by a signal whose default action is to be ignored reports and
        // returns; the fault that follows must not report again.
        crash_handler(SIGWINCH);
        crash_handler(SIGBUS);
    });
    int status = 0;
    const std::string err = drain(child.err_fd);
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGBUS);
    EXPECT_EQ(count(err, "SIGNAL: "), 1);
}

}  // namespace
