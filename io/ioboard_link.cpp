// Link thread, probe and the sentence transport of the I/O board on serial port 2.
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/crash.h"
#include "io/calib.h"
#include "io/ioboard.h"
#include "io/ioboard_state.h"
#include "io/serial.h"
#include "os/clock.h"
#include "os/thread.h"
#include "platform/identity.h"

namespace {

constexpr int kPort = 2;
// Serves twice: the longest wait for a valid sentence in ioboard_receive, and the longest time
// stream_turn accepts sentences without a report among them.
constexpr uint32_t kReceiveTimeoutMs = 1000;
constexpr uint32_t kReadPauseMs = 10;
constexpr uint32_t kResetWaitMs = 250;
constexpr uint32_t kSettleSeconds = 29;
constexpr float kSettledRefFilter = 0.1f;
constexpr float kStartFilter = 0.5f;
constexpr int kLinkPriority = 50;

IoboardState g;
pthread_t g_thread;
// Start-up and teardown take turns under this lock, which nothing else takes: the probe with
// its port, writes and sleeps, the init with its port and firmware file, the stop with its
// join. The link mutex, which the main loop takes, is held for memory work only.
std::mutex g_start;
int g_probe_result = -1;  // the first probe's answer, kept for the process; under g_start
std::once_flag g_mutex_once;

// Accessors may come from any thread before the link starts; every way into the state block
// passes here first.
void ensure_mutex() {
    std::call_once(g_mutex_once, [] { os_mutex_create(&g.mutex); });
}

int open_port() {
    return serial_open(kPort, SERIAL_BAUD_115200, 1, 0, 0, nullptr);
}

// Back to link state 0, whose first step finds the board again; under the mutex.
void fall_back_locked(IoboardState& s) {
    s.v.link_state = 0;
    s.v.sub_state = 0;
}

void send_boot_guard(IoboardState& s) {
    ioboard_send(s, "$Z,%04x", IOBOARD_BOOT_GUARD);
}

// Link state 0: find the board, bring its application to the image's version, start it.
void find_and_start(IoboardState& s) {
    {
        OsMutexGuard lock(&s.mutex);
        // Replies counted in an earlier run must not make the old values pass as a full set for
        // the new one.
        s.v.replies = 0;
    }
    send_boot_guard(s);
    os_sleep_ms(kResetWaitMs);
    int in_boot = 0, boot = 0, app = 0, hw = 0;
    // Returning leaves link_state at 0, so link_main comes straight back here and tries again; a
    // failed update below does the same.
    if (!ioboard_query_version(s, &in_boot, &boot, &app, &hw)) return;
    std::printf("I/O Board: Update Check - Bootloader v%d, Application v%d\n", boot, app);

    if (s.firmware == nullptr) {
        // Without an image, an application already on the board is started whatever its version;
        // only an empty board cannot go on.
        if (app == IOBOARD_NO_APPLICATION) {
            std::printf("I/O Board: Application cannot be flashed as no firmware file present!\n");
            return;
        }
    } else if (app == IOBOARD_NO_APPLICATION || app != s.firmware[IOBOARD_TRAILER_VERSION]) {
        // The test is for a difference, not for a newer version: an image with version 5 also
        // replaces version 7 on the board.
        if (!ioboard_flash(s)) return;
    }
    ioboard_start_application(s);
}

// Link state 1, sub-state 0: the application must answer as such.
void confirm_application(IoboardState& s) {
    int in_boot = 0, boot = 0, app = 0, hw = 0;
    if (!ioboard_query_version(s, &in_boot, &boot, &app, &hw)) {
        std::printf("I/O Board: Bad response from version check!\n");
        OsMutexGuard lock(&s.mutex);
        fall_back_locked(s);
        return;
    }
    std::printf("I/O Board: Init - Bootloader v%d, Application v%d, Hardware 0x%02X\n", boot, app,
                hw);
    {
        OsMutexGuard lock(&s.mutex);
        if (in_boot) {
            fall_back_locked(s);
            return;
        }
        ioboard_defer_command(s, "$T,%c", '0' + s.v.banks_sent);
        s.v.stream_start_s = clock_seconds();
        s.last_report_ms = clock_ms();
        s.v.sub_state = 1;
    }
    ioboard_flush_deferred(s);
}

// Link state 1, sub-state 1: one report per turn.
void stream_turn(IoboardState& s) {
    if (!s.v.settled && clock_seconds() - s.v.stream_start_s > kSettleSeconds) {
        OsMutexGuard lock(&s.mutex);
        for (float& f : s.v.ref_filter)
            f = kSettledRefFilter;
        s.v.settled = true;
    }
    int switched_to = -1;
    {
        OsMutexGuard lock(&s.mutex);
        if (s.v.banks_requested != s.v.banks_sent) {
            ioboard_defer_command(s, "$T,%c", '0' + s.v.banks_requested);
            s.v.banks_sent = s.v.banks_requested;
        }
        if (s.v.mode_requested != s.v.mode) {
            s.v.mode = s.v.mode_requested;
            switched_to = s.v.mode;
        }
    }
    ioboard_flush_deferred(s);
    if (switched_to == 3 && !calib_load_bespoke()) {
        OsMutexGuard lock(&s.mutex);
        s.v.mode_requested = 2;
    }
    const char* sentence = nullptr;
    const bool lost = !ioboard_receive(s, &sentence);
    bool stale = false;
    if (!lost) {
        OsMutexGuard lock(&s.mutex);
        if (ioboard_handle_reply(s, sentence)) {
            s.last_report_ms = clock_ms();
        } else if (clock_ms() - s.last_report_ms >= kReceiveTimeoutMs) {
            // Sentences keep coming but none is a report: the values would go stale while
            // still counting as valid. The line is alive, so this is no timeout.
            stale = true;
        }
    }
    // A correction goes out before the next sentence is read, as when it was sent from inside
    // the handling.
    ioboard_flush_deferred(s);
    if (stale) std::printf("I/O Board: No valid report for a second!\n");
    if (lost || stale) {
        OsMutexGuard lock(&s.mutex);
        fall_back_locked(s);
    }
}

void* link_main(void*) {
    crash_handler_install();
    sched_param param{};
    param.sched_priority = kLinkPriority;
    // Without the right to real-time scheduling the link runs at the normal policy.
    pthread_setschedparam(pthread_self(), SCHED_RR, &param);
    IoboardState& s = g;
    while (!s.stop.load(std::memory_order_acquire)) {
        int state = 0, sub = 0;
        {
            // The state is copied under the lock and the step runs without it, because the steps
            // sleep and wait for the board.
            OsMutexGuard lock(&s.mutex);
            state = s.v.link_state;
            sub = s.v.sub_state;
        }
        if (state == 0) {
            find_and_start(s);
        } else if (sub == 0) {
            confirm_application(s);
        } else {
            stream_turn(s);
        }
    }
    return nullptr;
}

// Once per process, under g_start: the port is opened, written and read here, and the link
// mutex taken only to store the versions the board answered.
int probe_locked() {
    if (g_probe_result >= 0) return g_probe_result;
    g_probe_result = 0;
    if (!open_port()) {
        std::printf("I/O Board: Probe failed to open UART port! (%s)\n", std::strerror(errno));
        return g_probe_result;
    }
    send_boot_guard(g);
    os_sleep_ms(kResetWaitMs);
    int in_boot = 0, boot = 0, app = 0, hw = 0;
    g_probe_result = ioboard_query_version(g, &in_boot, &boot, &app, &hw);
    serial_close(kPort);
    return g_probe_result;
}

int hex_pair(const char* at, int* out) {
    uint32_t v = 0;
    if (!ioboard_parse_hex(at, 2, &v)) return 0;
    *out = static_cast<int>(v);
    return 1;
}

}  // namespace

IoboardState& ioboard_state() {
    ensure_mutex();
    return g;
}

int ioboard_send(IoboardState& s, const char* format, ...) {
    // The format supplies the leading '$'; framing adds the rest, so "$W" goes out as "$W*A5" and
    // CR. A command that gets lost shows only as a missing answer in ioboard_receive.
    char body[255];
    va_list args;
    va_start(args, format);
    std::vsnprintf(body, sizeof body, format, args);
    va_end(args);
    const size_t n = ioboard_sentence_frame(s.tx, sizeof s.tx, body);
    serial_write(kPort, s.tx, n);
    return 1;
}

void ioboard_defer_command(IoboardState& s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(s.deferred.command, sizeof s.deferred.command, format, args);
    va_end(args);
}

void ioboard_defer_message(IoboardState& s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(s.deferred.message, sizeof s.deferred.message, format, args);
    va_end(args);
}

void ioboard_flush_deferred(IoboardState& s) {
    if (s.deferred.command[0] != '\0') {
        ioboard_send(s, "%s", s.deferred.command);
        s.deferred.command[0] = '\0';
    }
    if (s.deferred.message[0] != '\0') {
        std::fputs(s.deferred.message, stdout);
        s.deferred.message[0] = '\0';
    }
}

// Drops the port's input, the bytes already read and a half-built sentence together; any of them
// left over could pass for the answer to the next command.
void ioboard_discard_input(IoboardState& s) {
    serial_flush(kPort, 1, 0);
    s.rx_fill = 0;
    s.rx_pos = 0;
    ioboard_framer_reset(&s.framer);
}

int ioboard_receive(IoboardState& s, const char** sentence) {
    // The deadline counts from the last valid sentence, not the last byte: a board that sends
    // only noise or broken sentences has stopped answering just as much as a silent one.
    const uint32_t start = clock_ms();
    for (;;) {
        // Bytes behind a completed sentence stay in rx for the next call, so two sentences from
        // one read are both delivered.
        while (s.rx_pos < s.rx_fill) {
            if (ioboard_framer_feed(&s.framer, s.rx[s.rx_pos++])) {
                *sentence = s.framer.text;
                return 1;
            }
        }
        // Unsigned subtraction survives the clock's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. The
        // test that follows also keeps the remaining read time above zero.
        const uint32_t spent = clock_ms() - start;
        if (spent >= kReceiveTimeoutMs) break;
        os_sleep_ms(kReadPauseMs);
        s.rx_fill = 0;
        s.rx_pos = 0;
        int count = 0;
        if (!serial_read_timeout(kPort, s.rx, sizeof s.rx, kReceiveTimeoutMs - spent, &count))
            break;
        if (count > 0) s.rx_fill = count;
    }
    std::printf("I/O Board: Timeout receiving data!\n");
    return 0;
}

int ioboard_query_version(IoboardState& s, int* in_bootloader, int* bootloader, int* application,
                          int* hardware) {
    ioboard_discard_input(s);
    ioboard_send(s, "$W");
    const char* r = nullptr;
    int boot = 0, app = 0, hw = 0;
    bool ok = ioboard_receive(s, &r) != 0;
    const int length = ok ? static_cast<int>(std::strlen(r)) : 0;
    // The text includes '*' and checksum: 15 characters hold two versions, 20 also the hardware
    // byte, which otherwise stays 0. The length test comes before the fixed positions are read.
    ok = ok && (length == 15 || length == 20) && r[1] == 'W' && (r[3] == 'b' || r[3] == 'm');
    if (ok) {
        const bool in_boot = r[3] == 'b';
        // The first pair belongs to the part that answers: pairs 02 and 05 mean bootloader 2,
        // application 5 after 'b', but application 2, bootloader 5 after 'm'.
        ok = hex_pair(r + 5, in_boot ? &boot : &app) && hex_pair(r + 10, in_boot ? &app : &boot) &&
             (length == 15 || hex_pair(r + 15, &hw));
        *in_bootloader = in_boot ? 1 : 0;
    }
    if (!ok) {
        std::printf("I/O Board: Failed to get version information!\n");
        return 0;
    }
    *bootloader = boot;
    *application = app;
    *hardware = hw;
    OsMutexGuard lock(&s.mutex);
    s.v.bootloader_version = static_cast<uint8_t>(boot);
    s.v.application_version = static_cast<uint8_t>(app);
    s.v.hardware_version = static_cast<uint8_t>(hw);
    return 1;
}

void ioboard_start_application(IoboardState& s) {
    ioboard_discard_input(s);
    ioboard_send(s, "$x");
    os_sleep_ms(kResetWaitMs);
    OsMutexGuard lock(&s.mutex);
    // Only assumes that the application started; sub-state 0 makes confirm_application ask the
    // board.
    s.v.link_state = 1;
    s.v.sub_state = 0;
}

int ioboard_probe() {
    ensure_mutex();
    std::lock_guard<std::mutex> start(g_start);
    return probe_locked();
}

void ioboard_forget_probe() {
    std::lock_guard<std::mutex> start(g_start);
    g_probe_result = -1;
}

int ioboard_init() {
    ensure_mutex();
    std::lock_guard<std::mutex> start(g_start);
    if (!probe_locked()) {
        std::printf("I/O Board hardware not found!\n");
        return 0;
    }
    if (g.running) return 1;
    // The identity may still have to be read from its file: not under the mutex.
    const uint32_t product = identity_product_id();
    {
        // An accessor sees the old block or the new one, never half of each.
        OsMutexGuard lock(&g.mutex);
        g.v = IoboardValues{};
        g.v.product_id = product;
        for (float& f : g.v.ref_filter)
            f = kStartFilter;
        for (float& f : g.v.input_filter)
            f = kStartFilter;
    }
    // The link thread's own from here on; it does not run yet.
    g.rx_fill = 0;
    g.rx_pos = 0;
    ioboard_framer_reset(&g.framer);
    g.deferred = IoboardDeferred{};
    if (!open_port()) {
        std::printf("I/O Board: Failed to open UART port! (%s)\n", std::strerror(errno));
        return 0;
    }
    g.running = true;
    ioboard_load_firmware(g);
    g.stop.store(false);
    if (pthread_create(&g_thread, nullptr, link_main, nullptr) != 0) {
        std::printf("I/O Board: Failed creating thread!\n");
        g.running = false;
        serial_close(kPort);
        return 0;
    }
    return 1;
}

int ioboard_stop() {
    ensure_mutex();
    std::lock_guard<std::mutex> start(g_start);
    if (!g.running) return 1;
    g.stop.store(true, std::memory_order_release);
    pthread_join(g_thread, nullptr);
    serial_close(kPort);
    g.running = false;
    OsMutexGuard lock(&g.mutex);
    // Nothing updates the values any more.
    fall_back_locked(g);
    g.v.replies = 0;
    return 1;
}
