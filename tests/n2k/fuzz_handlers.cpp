// Any bytes of any length straight into each receive handler, as a stack might hand over a
// message: the first byte picks the handler and the source, the rest is the payload. Fault
// bitmaps reach the fault display, whose pop-up or list page is drawn after every message; the
// crossed bell must still leave no fault unacknowledged.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "n2k/n2k.h"
#include "n2k/n2k_codes.h"
#include "n2k/n2k_rx.h"
#include "tests/n2k/fuzz_support.h"
#include "ui/faults/fault_display.h"
#include "ui/faults/fault_list.h"

namespace {
using Handler = int (*)(const Mq2kMessage*);
constexpr Handler kHandlers[] = {
    rx_engine_dynamic, rx_engine_rapid, rx_fluid_level,     rx_cog_sog,     rx_water_speed,
    rx_depth,          rx_heading,      rx_rudder,          rx_temperature, rx_battery,
    rx_transmission,   rx_time_date,    rx_pgn65285,        rx_pgn65287,    rx_pgn65288,
    rx_backlight,      rx_pgn65310,     rx_steering_status, rx_fault_bits,  rx_pgn130838,
    rx_command_ack,    rx_product_info,
};
constexpr size_t kCount = sizeof kHandlers / sizeof kHandlers[0];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_fault_display();
    if (size == 0) return 0;
    // A copy of exactly the payload's size, so that a read past it is caught.
    std::vector<uint8_t> payload(data + 1, data + size);
    Mq2kMessage m{};
    m.source = data[0];
    m.length = static_cast<uint16_t>(payload.size() > 0xFFFF ? 0xFFFF : payload.size());
    m.data = payload.empty() ? nullptr : payload.data();
    m.destination = 255;
    if (m.data == nullptr) {
        static const uint8_t none[1] = {0};
        m.data = none;  // a zero-length message still carries a pointer
    }
    // The last byte picks the page, now and then presses the crossed bell, and lets half of
    // the fault bitmaps carry the engine module's header, which a fuzzer rarely guesses.
    const uint8_t last = data[size - 1];
    const Handler handler = kHandlers[data[0] % kCount];
    if (handler == rx_fault_bits && payload.size() >= 2 && (last & 8) != 0) {
        payload[0] = HDR_ENGINE & 0xFF;
        payload[1] = HDR_ENGINE >> 8;
    }
    handler(&m);
    fuzz_fault_frame((last & 1) != 0);
    if ((last & 6) == 6) {
        fault_acknowledge();
        if (fault_list_unacknowledged_count() != 0) __builtin_trap();
        fuzz_fault_frame((last & 1) != 0);
    }
    return 0;
}
