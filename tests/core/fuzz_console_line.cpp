// Any bytes on the serial console, in pieces as the reader thread hands them over: every
// carriage return ends a line that is taken or counted as lost, the ring drains, and each line
// offered straight to the commands gets only whole, bounded reply lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/console.h"
#include "core/console_commands.h"
#include "live/live.h"
#include "os/timer.h"
#include "tests/support/fuzz_root.h"

namespace {

void check_reply(const char* text, size_t length) {
    if (text == nullptr || length < 2 || length > 200) std::abort();
    if (text[length - 2] != '\r' || text[length - 1] != '\n') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        fuzz_root({"dev", "sys", "proc"});
        timer_init(20);
        live_init();
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    console_reset();
    // The first byte sets the size of the pieces.
    const size_t piece = 1 + data[0] % 64;
    size_t returns = 0;
    for (size_t at = 1; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        for (size_t i = 0; i < n; ++i)
            returns += data[at + i] == '\r';
        console_receive(data + at, static_cast<int>(n));
    }
    if (console_received_lines() + console_lost_lines() != returns) std::abort();
    console_drain();

    // Each line (without its carriage return) straight into the commands.
    size_t start = 1;
    for (size_t i = 1; i <= size; ++i) {
        if (i == size || data[i] == '\r') {
            console_command(reinterpret_cast<const char*>(data + start), i - start, check_reply);
            start = i + 1;
        }
    }
    return 0;
}
