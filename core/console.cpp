/*
 * Hands lines from the port's reader thread to the main thread through a ring with one writer and
 * one reader. console_receive builds a line in the slot at the write index and publishes it on CR;
 * console_drain runs each published line as a command and then frees its slot. Equal indices mean
 * empty, so one slot is kept back and at most 254 lines can wait.
 */
#include "core/console.h"

#include <atomic>
#include <cstring>

#include "core/console_commands.h"
#include "io/serial.h"
#include "platform/watchdog.h"

namespace {

struct ConsoleRing {
    char text[CONSOLE_RING_SLOTS][CONSOLE_LINE_MAX];
    uint32_t length[CONSOLE_RING_SLOTS];
    // The write index and the counters belong to the reader thread, the read index to the main
    // thread; publishing an index after its slot is complete makes a lock unnecessary.
    std::atomic<uint32_t> write{0};
    std::atomic<uint32_t> read{0};
    std::atomic<uint32_t> received{0};
    std::atomic<uint32_t> lost{0};
};

ConsoleRing g_ring;

void reply(const char* text, size_t length) {
    serial_write(CONSOLE_PORT, text, length);
}

}  // namespace

// Resets the indices of both threads, so it must run while nothing is feeding or draining the
// ring.
void console_reset() {
    g_ring.write.store(0);
    g_ring.read.store(0);
    g_ring.received.store(0);
    g_ring.lost.store(0);
    std::memset(g_ring.length, 0, sizeof g_ring.length);
}

void console_receive(const uint8_t* data, int count) {
    uint32_t w = g_ring.write.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        const uint8_t byte = data[i];
        if (byte == '\r') {
            const uint32_t next = (w + 1) % CONSOLE_RING_SLOTS;
            // Advancing onto the read index would make a full ring look empty. The line is dropped
            // and its slot restarted instead: with read 0 and w 254, next is 0 and the new line is
            // lost.
            if (next == g_ring.read.load(std::memory_order_acquire)) {
                g_ring.lost.fetch_add(1, std::memory_order_relaxed);
                g_ring.length[w] = 0;
            } else {
                g_ring.received.fetch_add(1, std::memory_order_relaxed);
                g_ring.length[next] = 0;
                w = next;
                g_ring.write.store(w, std::memory_order_release);
            }
        } else if (g_ring.length[w] < CONSOLE_LINE_MAX) {
            g_ring.text[w][g_ring.length[w]++] = static_cast<char>(byte);
        }
    }
}

void console_drain() {
    uint32_t r = g_ring.read.load(std::memory_order_relaxed);
    while (r != g_ring.write.load(std::memory_order_acquire)) {
        watchdog_kick();
        console_command(g_ring.text[r], g_ring.length[r], reply);
        r = (r + 1) % CONSOLE_RING_SLOTS;
        // Released after the command has run, since the reader thread may then overwrite the slot.
        g_ring.read.store(r, std::memory_order_release);
    }
}

uint32_t console_received_lines() {
    return g_ring.received.load();
}
uint32_t console_lost_lines() {
    return g_ring.lost.load();
}

void console_stop() {
    serial_close(CONSOLE_PORT);
}

void console_start() {
    // Comes before the port opens, because console_receive may run from then on.
    console_reset();
    if (serial_open(CONSOLE_PORT, SERIAL_BAUD_115200, 1, 0, 0, console_receive) != 1) return;
    serial_flush(CONSOLE_PORT, 1, 1);
}
