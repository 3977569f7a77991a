// The receive handlers: one per PGN of the display's table, called by the stack's input
// thread with one complete message. Each checks the message, decodes what it needs into the
// live data store (a few change settings or report faults) and returns 1; the acknowledgement
// handler returns -1 for a group function that is not an acknowledge.
#pragma once

#include <array>

#include "n2k/mq2k.h"
#include "n2k/pgn.h"

int rx_engine_dynamic(const Mq2kMessage* message);  // 127489
int rx_engine_rapid(const Mq2kMessage* message);    // 127488
int rx_fluid_level(const Mq2kMessage* message);     // 127505
int rx_cog_sog(const Mq2kMessage* message);         // 129026
int rx_water_speed(const Mq2kMessage* message);     // 128259
int rx_depth(const Mq2kMessage* message);           // 128267
int rx_heading(const Mq2kMessage* message);         // 127250
int rx_rudder(const Mq2kMessage* message);          // 127245
int rx_temperature(const Mq2kMessage* message);     // 130312
int rx_battery(const Mq2kMessage* message);         // 127508
int rx_transmission(const Mq2kMessage* message);    // 127493
int rx_time_date(const Mq2kMessage* message);       // 129033
int rx_pgn65285(const Mq2kMessage* message);
int rx_pgn65287(const Mq2kMessage* message);
int rx_pgn65288(const Mq2kMessage* message);
int rx_backlight(const Mq2kMessage* message);  // 65291
int rx_pgn65310(const Mq2kMessage* message);
int rx_steering_status(const Mq2kMessage* message);  // 65311
int rx_fault_bits(const Mq2kMessage* message);       // 130850
int rx_pgn130838(const Mq2kMessage* message);
int rx_command_ack(const Mq2kMessage* message);  // 126208 about 65287, 65288, 65311

// The receive handlers by PGN, in the order the set-up registers them.
struct N2kReceiveHandler {
    uint32_t pgn;
    Mq2kMessageHandler handler;
};
constexpr int N2K_RECEIVE_HANDLERS = 20;
extern const std::array<N2kReceiveHandler, N2K_RECEIVE_HANDLERS> n2k_receive_handlers;
// The PGNs whose group-function acknowledgements go to rx_command_ack.
constexpr uint32_t n2k_acknowledged_pgns[] = {PGN_STEERING_STATUS, PGN_THROTTLE_A, PGN_THROTTLE_B};

// Forgets the state the handlers keep (tests).
void n2k_rx_reset();
