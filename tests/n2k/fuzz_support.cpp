#include "tests/n2k/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

#include "live/live.h"
#include "n2k/n2k.h"
#include "n2k/n2k_rx.h"
#include "os/root.h"
#include "os/timer.h"

namespace {

int link_open(void*) {
    return 0;
}
void link_close(void*) {}
int link_send(void*, const CanFrame*) {
    return 0;
}
int link_receive(void*, CanFrame*, uint32_t) {
    return -1;
}
int link_state(void*) {
    return CAN_STATE_ACTIVE;
}

struct Registration {
    uint32_t pgn;
    Mq2kMessageHandler handler;
};

constexpr Registration kHandlers[] = {
    {127489, rx_engine_dynamic}, {127488, rx_engine_rapid}, {127505, rx_fluid_level},
    {129026, rx_cog_sog},        {128259, rx_water_speed},  {128267, rx_depth},
    {127250, rx_heading},        {127245, rx_rudder},       {130312, rx_temperature},
    {127508, rx_battery},        {127493, rx_transmission}, {129033, rx_time_date},
    {65285, rx_pgn65285},        {65287, rx_pgn65287},      {65288, rx_pgn65288},
    {65291, rx_backlight},       {65310, rx_pgn65310},      {65311, rx_steering_status},
    {130850, rx_fault_bits},     {130838, rx_pgn130838},    {126996, rx_product_info},
};

}  // namespace

Mq2kStack* fuzz_display_stack() {
    static Mq2kStack* stack = [] {
        // Settings changes (backlight) reach sysfs files: keep them inside a root of our own.
        static char dir[] = "/tmp/fuzz_n2k-XXXXXX";
        if (mkdtemp(dir) != nullptr) {
            root_set(dir);
            std::atexit([] { rmdir(dir); });
        }
        timer_init(20);
        live_init();
        uint16_t pools[MQ2K_POOL_COUNT];
        mq2k_pool_requirements(pools, n2k_pgn_table, N2K_TABLE_ENTRIES, 1);
        for (uint16_t& p : pools)
            p = static_cast<uint16_t>(p + 8);
        Mq2kStack* s = mq2k_create(
            pools, {nullptr, link_open, link_close, link_send, link_receive, link_state}, 1);
        mq2k_install_table(s, n2k_pgn_table, N2K_TABLE_ENTRIES);
        for (const Registration& r : kHandlers)
            mq2k_on_message(s, r.pgn, r.handler, nullptr);
        for (uint32_t pgn : {65311u, 65287u, 65288u})
            mq2k_on_group_function(s, pgn, rx_command_ack, nullptr);
        mq2k_on_name_command(s, n2k_on_name_command);
        mq2k_set_name(s, n2k_build_name(), 128);
        mq2k_begin(s, 0);
        return s;
    }();
    return stack;
}
