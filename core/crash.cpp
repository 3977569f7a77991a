/*
 * Reports the first fault of the process and then lets the signal kill it. Installation has a
 * process-wide part, the handlers, and a per-thread part, the alternate stack, which is why each
 * thread has to call crash_handler_install itself. The stack memory and the unwinder are prepared
 * there, so that the handler has only to format and write.
 */
#include "core/crash.h"

#include <execinfo.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

constexpr int kCrashSignals[] = {SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS};
constexpr int kMaxFrames = 100;
constexpr size_t kAltStackSize = 64 * 1024;

std::atomic<bool> g_crash_reported{false};
std::atomic<bool> g_installed{false};

void put(const char* text) {
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// Fills the buffer from the end, lowest digit first: -42 writes 2, 4 and then the sign. Negating
// as unsigned also works for the smallest int, whose 11 characters and terminator fit in 16.
void put_number(int value) {
    char digits[16];
    char* p = digits + sizeof digits;
    *--p = '\0';
    unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0) *--p = '-';
    put(p);
}

void on_crash(int signal, siginfo_t*, void*) {
    crash_handler(signal);
}

// One alternate stack per thread, made before any crash: a report must never allocate.
// It is given back when the thread ends.
struct AltStack {
    void* memory = nullptr;
    ~AltStack() {
        if (memory == nullptr) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        // Detached before the memory is freed, or a late signal would run on freed memory.
        sigaltstack(&off, nullptr);
        std::free(memory);
    }
};

void install_alt_stack() {
    thread_local AltStack alt;
    if (alt.memory != nullptr) return;
    void* memory = std::malloc(kAltStackSize);
    if (memory == nullptr) return;
    stack_t st{};
    st.ss_sp = memory;
    st.ss_size = kAltStackSize;
    if (sigaltstack(&st, nullptr) == 0) {
        alt.memory = memory;
    } else {
        std::free(memory);
    }
}

}  // namespace

void crash_handler(int signal) {
    // The exchange lets one caller print; a later fault in another thread goes straight to the
    // default action.
    if (!g_crash_reported.exchange(true)) {
        const char* description = sigdescr_np(signal);
        put("SIGNAL: ");
        put(description != nullptr ? description : "Unknown signal");
        put("(");
        put_number(signal);
        put("):\n");
        void* frames[kMaxFrames];
        const int count = backtrace(frames, kMaxFrames);
        put("STACKTRACE:\n");
        backtrace_symbols_fd(frames, count, STDERR_FILENO);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    // Inside the handler this signal is still blocked, so it stays pending and kills the process
    // once the handler returns.
    raise(signal);
}

void crash_handler_install() {
    if (!g_installed.exchange(true)) {
        // backtrace loads its unwinder on first use, which allocates; do it now, not in a crash.
        void* warm[1];
        backtrace(warm, 1);
    }
    install_alt_stack();
    struct sigaction sa {};
    sa.sa_sigaction = on_crash;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : kCrashSignals)
        sigaction(s, &sa, nullptr);
}
