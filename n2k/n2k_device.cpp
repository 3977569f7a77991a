// The display's identity on the network, its PGN table and handlers, and the discovery of the
// engine management module's generation.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "can/canport.h"
#include "n2k/n2k.h"
#include "n2k/n2k_codes.h"
#include "n2k/n2k_rx.h"
#include "os/timer.h"
#include "platform/identity.h"
#include "storage/settings.h"
#include "ui/page.h"

namespace {

constexpr uint32_t PGN_REQUEST = 59904;
constexpr uint32_t PGN_PRODUCT_INFO = 126996;
constexpr uint8_t PREFERRED_ADDRESS_BASE = 128;
constexpr uint32_t DISCOVERY_FIRST_MS = 2000;
constexpr uint32_t DISCOVERY_RETRY_MS = 500;
// While no engine module has answered, the request is sent again after these pauses, each twice
// the one before, at most a minute: a module that was there all along but missed the first
// request (the display's controller unplugged at start) never claims again by itself.
constexpr uint32_t REDISCOVERY_FIRST_MS = 10000;
constexpr uint32_t REDISCOVERY_LONGEST_MS = 60000;

// Margins the display adds to the pools its table needs.
constexpr uint16_t kPoolMargins[MQ2K_POOL_COUNT] = {100, 50, 10, 20, 0, 20};

constexpr uint8_t DEVICE_FUNCTION = 130;
constexpr uint8_t DEVICE_CLASS = 120;

std::atomic<bool> g_started{false};
// Written by the input thread, read by every other; one byte.
std::atomic<uint8_t> g_engine_system_type{0};
// The first request has gone out (signal thread), an engine module's product information has
// come (input thread), and the pause before the next request while none has (signal thread).
std::atomic<bool> g_first_request_sent{false};
std::atomic<bool> g_engine_answered{false};
// Times the stack took its address (input thread). The first is the start's, which the first
// request answers, even when the news comes after it.
std::atomic<uint32_t> g_claims_ours{0};
std::atomic<uint32_t> g_rediscovery_ms{REDISCOVERY_FIRST_MS};

// PGNs the display answers on request; n2k_setup registers n2k_answer_request for each of them.
constexpr uint32_t kAnsweredRequests[] = {65291, 65310, 130836};

// A text field of the product information: spaces, with the text and its zero over the start.
void put_text(char (&field)[32], const char* text) {
    // "2.70" fills bytes 0..3, its zero goes to byte 4 and bytes 5..31 stay spaces. A text of 32
    // characters or more is cut to 32 and gets no zero, so readers must bound the field by its
    // size.
    std::memset(field, ' ', sizeof field);
    const size_t n = std::strlen(text);
    std::memcpy(field, text, n < sizeof field ? n + 1 : sizeof field);
}

void fill_product_info(Mq2kProductInfo* info) {
    info->database_version = MQ2K_DEFAULT_DATABASE_VERSION;
    info->product_code = PRODUCT_CODE_OWN;
    put_text(info->model_id, "KIVO Touch 3.5C");
    put_text(info->software_version, SOFTWARE_VERSION_OWN);
    put_text(info->model_version, PART_NUMBER_OWN);
    // A 32-bit number has at most ten digits, so it fits with its zero.
    char serial[16];
    std::snprintf(serial, sizeof serial, "%u", identity_unit_number());
    put_text(info->serial_code, serial);
    info->certification_level = 2;
    info->load_equivalency = 1;
}

uint8_t preferred_address() {
    return static_cast<uint8_t>(PREFERRED_ADDRESS_BASE + settings_engine_position());
}

bool send_product_info_request(uint8_t dest) {
    // The requested PGN goes low byte first: 0x01F014 is 126996.
    const uint8_t request[3] = {0x14, 0xF0, 0x01};  // 126996
    return MQ2KLibSendPGN(N2K_PORT, dest, PGN_REQUEST, request, sizeof request, 0) == MQ2K_OK;
}

// Software timer, one-shot, registered again each time with a longer pause until an engine
// module has answered. Off the network it waits for the next turn: coming online again asks
// at once (n2k_on_address_claim).
void request_product_info_again() {
    if (g_engine_answered.load()) return;
    if (n2k_is_online()) send_product_info_request(MQ2K_ADDRESS_GLOBAL);
    const uint32_t pause = g_rediscovery_ms.load();
    g_rediscovery_ms.store(pause * 2 < REDISCOVERY_LONGEST_MS ? pause * 2 : REDISCOVERY_LONGEST_MS);
    timer_register(request_product_info_again, pause, 0);
}

}  // namespace

const N2kReceiveHandler n2k_receive_handlers[N2K_RECEIVE_HANDLERS] = {
    {127489, rx_engine_dynamic}, {127488, rx_engine_rapid}, {127505, rx_fluid_level},
    {129026, rx_cog_sog},        {128259, rx_water_speed},  {128267, rx_depth},
    {127250, rx_heading},        {127245, rx_rudder},       {130312, rx_temperature},
    {127508, rx_battery},        {127493, rx_transmission}, {129033, rx_time_date},
    {65285, rx_pgn65285},        {65287, rx_pgn65287},      {65288, rx_pgn65288},
    {65291, rx_backlight},       {65310, rx_pgn65310},      {65311, rx_steering_status},
    {130850, rx_fault_bits},     {130838, rx_pgn130838},
};

// Each row that receives has a handler in n2k_receive_handlers; 130836 is only sent and has none.
// A new received PGN needs a row in both tables and both size constants raised, since a size left
// too large would add zeroed rows.
const Mq2kPgnEntry n2k_pgn_table[N2K_TABLE_ENTRIES] = {
    {127489, 2, MQ2K_FRAMING_FAST, MQ2K_DIR_RECEIVE, 10},
    {127488, 2, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
    {127505, 6, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
    {129026, 2, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
    {128259, 2, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
    {128267, 3, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
    {127250, 2, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
    {127245, 2, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
    {130312, 5, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
    {127508, 6, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
    {127493, 2, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
    {129033, 3, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
    {65285, 3, MQ2K_FRAMING_SINGLE, MQ2K_DIR_BOTH, 10},
    {65287, 6, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
    {65288, 3, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
    {65291, 7, MQ2K_FRAMING_SINGLE, MQ2K_DIR_BOTH, 10},
    {65310, 7, MQ2K_FRAMING_SINGLE, MQ2K_DIR_BOTH, 10},
    {65311, 6, MQ2K_FRAMING_SINGLE, MQ2K_DIR_RECEIVE, 10},
    {130850, 6, MQ2K_FRAMING_FAST, MQ2K_DIR_RECEIVE, 10},
    {130836, 6, MQ2K_FRAMING_FAST, MQ2K_DIR_SEND, 10},
    {130838, 6, MQ2K_FRAMING_FAST, MQ2K_DIR_RECEIVE, 10},
};

uint64_t n2k_build_name() {
    // The unique number has 21 bits; the mask keeps a larger unit number from spilling into the
    // manufacturer code above it. Unit numbers that differ by a multiple of 2097152 therefore give
    // the same field.
    const uint64_t unique = identity_unit_number() & 0x1FFFFFu;
    // The device instance fills bits 32..39 and the function 40..47; bit 48 stays 0 and the class
    // starts at 49. With system instance 3 and device instance 5 the upper 32 bits are 0xC3F08205:
    // 0xC3 is bit 63, industry group 4 and instance 3.
    return unique | (static_cast<uint64_t>(MFR_CODE_OWN & 0x7FF) << 21) |
           (static_cast<uint64_t>(settings_n2k_device_instance()) << 32) |
           (static_cast<uint64_t>(DEVICE_FUNCTION) << 40) |
           (static_cast<uint64_t>(DEVICE_CLASS) << 49) |
           (static_cast<uint64_t>(settings_n2k_system_instance() & 0x0F) << 56) |
           (static_cast<uint64_t>(N2K_INDUSTRY_MARINE) << 60) | (1ull << 63);
}

void n2k_setup() {
    if (g_started.load()) return;
    uint16_t pools[MQ2K_POOL_COUNT];
    // The pool sizes are derived from the PGN table, so they follow when rows are added; the
    // margins come on top. This has to precede MQ2KLibInit, which takes the sums.
    MQ2KLibGetPoolRequirements(pools, n2k_pgn_table, N2K_TABLE_ENTRIES, 1);
    for (int i = 0; i < MQ2K_POOL_COUNT; ++i)
        pools[i] = static_cast<uint16_t>(pools[i] + kPoolMargins[i]);
    MQ2KLibSetLogOptions(MQ2K_LOG_NONE, 0, 0);
    const MQ2KPortConfig port = {N2K_PORT, N2K_BITRATE, MQ2K_MODE_NMEA2000, 1};
    MQ2KLibInit(pools, &port, 1);
    MQ2KLibSetDeviceName(N2K_PORT, n2k_build_name(), preferred_address());
    fill_product_info(MQ2KLibProductInfo());
    MQ2KLibSetAppProductInfo(N2K_PORT);
    MQ2KLibInstallPGNTable(N2K_PORT, n2k_pgn_table, N2K_TABLE_ENTRIES);
    for (const N2kReceiveHandler& h : n2k_receive_handlers)
        MQ2KSetPGNReceiveCallback(N2K_PORT, h.pgn, h.handler, nullptr);
    for (uint32_t pgn : kAnsweredRequests)
        MQ2KSetPGNRequestReceivedCallabackInternal(N2K_PORT, pgn, n2k_answer_request, pgn);
    for (uint32_t pgn : n2k_acknowledged_pgns)
        MQ2KSetGroupFunctionCallbackInternal(N2K_PORT, pgn, rx_command_ack, nullptr);
    MQ2KSetNameCommandCallback(N2K_PORT, n2k_on_name_command);
    MQ2KLibStart();
    // 126996 is not a row of the display's table, so its handler is registered apart from the loop
    // above.
    MQ2KSetPGNReceiveCallback(N2K_PORT, PGN_PRODUCT_INFO, rx_product_info, nullptr);
    MQ2KSetAddressClaimCallback(n2k_on_address_claim);
    // The first request is due after 2 s, then one every 500 ms until n2k_request_product_info
    // removes its own timer.
    timer_register(n2k_request_product_info, DISCOVERY_FIRST_MS, DISCOVERY_RETRY_MS);
    g_started.store(true);
}

void n2k_reclaim() {
    // Both values are read from the settings again here, so the changed setting must be stored
    // before the call.
    MQ2KLibSetDeviceName(N2K_PORT, n2k_build_name(), preferred_address());
}

bool n2k_is_online() {
    // The started flag is tested first, so the stack is not asked for its state before set-up has
    // finished.
    return g_started.load() && MQ2KLibGetState(N2K_PORT) == MQ2K_STATE_ONLINE;
}

uint8_t n2k_engine_system_type() {
    return g_engine_system_type.load();
}

void n2k_close() {
    MQ2KLibShutdown();
    canport_close(0);
    canport_close(1);
}

void n2k_request_product_info() {
    if (!n2k_is_online()) return;  // tried again in 500 ms
    if (!send_product_info_request(MQ2K_ADDRESS_GLOBAL)) return;
    timer_unregister(n2k_request_product_info);
    g_first_request_sent.store(true);
    if (!g_engine_answered.load()) {
        g_rediscovery_ms.store(REDISCOVERY_FIRST_MS * 2);
        timer_register(request_product_info_again, REDISCOVERY_FIRST_MS, 0);
    }
}

void n2k_on_address_claim(int, const Mq2kClaim* claim) {
    if (claim->event == MQ2K_CLAIM_OURS) {
        // Online again after a reopen, a bus-off or a new claim: whatever was asked while the
        // display was away went unheard. The first request is the timer's own.
        const bool again = g_claims_ours.fetch_add(1) > 0;
        if (again && g_first_request_sent.load() && !g_engine_answered.load())
            send_product_info_request(MQ2K_ADDRESS_GLOBAL);
        return;
    }
    // Manufacturer code: NAME bits 21..31, the top of bytes 2..3.
    const uint16_t bytes23 = static_cast<uint16_t>(claim->name >> 16);
    if ((bytes23 & 0xFFE0) != static_cast<uint16_t>(MFR_CODE_ENGINE << 5)) return;
    if (claim->address > MQ2K_ADDRESS_MAX) return;  // it holds no address to ask
    send_product_info_request(claim->address);
}

int n2k_on_name_command(int, uint32_t upper_name, uint32_t result[2]) {
    // Bits 24..27 of the upper half are NAME bits 56..59, and its low byte is bits 32..39,
    // matching n2k_build_name: 0xC3F08205 gives system instance 3 and device instance 5. Only the
    // settings change here; the NAME is not rebuilt.
    const uint32_t system_instance = (upper_name >> 24) & 0x0F;
    if (system_instance <= 15) settings_set_n2k_system_instance(system_instance);
    settings_set_n2k_device_instance(static_cast<uint8_t>(upper_name & 0xFF));
    result[0] = 0;
    result[1] = 0;
    return 1;
}

int rx_product_info(const Mq2kMessage* m) {
    if (m->length < 4) return 1;
    // The model ID is searched as the text that starts at byte 0: it ends at the first zero
    // byte, at the latest at byte 31.
    const size_t span = m->length < 32 ? m->length : 32;
    size_t end = 0;
    while (end < span && m->data[end] != 0)
        ++end;
    bool emm = false;
    for (size_t i = 0; i + 3 <= end && !emm; ++i)
        emm = m->data[i] == 'E' && m->data[i + 1] == 'M' && m->data[i + 2] == 'M';
    if (!emm) return 1;
    g_engine_answered.store(true);
    const uint16_t version = static_cast<uint16_t>(m->data[0] | (m->data[1] << 8));
    const uint16_t product = static_cast<uint16_t>(m->data[2] | (m->data[3] << 8));
    uint8_t type = g_engine_system_type.load();
    if (version == EMM_DATABASE_VERSION_G1 &&
        (product == EMM_PRODUCT_CODE_G1A || product == EMM_PRODUCT_CODE_G1B)) {
        type = 1;
    } else if ((version == EMM_DATABASE_VERSION_G2 && product == EMM_PRODUCT_CODE_G2) ||
               product == 65535) {
        // Second-generation modules, and any module that leaves its product code unset.
        type = 2;
    }
    if (g_engine_system_type.exchange(type) != type) page_request_redraw();
    return 1;
}

void n2k_reset_for_test() {
    g_started.store(false);
    g_engine_system_type.store(0);
    g_first_request_sent.store(false);
    g_engine_answered.store(false);
    g_claims_ours.store(0);
    g_rediscovery_ms.store(REDISCOVERY_FIRST_MS);
    timer_unregister(request_product_info_again);
}
