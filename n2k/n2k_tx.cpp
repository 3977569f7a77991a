// What the display sends besides the stack's own traffic.
#include <cstring>

#include "live/live.h"
#include "n2k/n2k.h"
#include "n2k/n2k_codes.h"
#include "n2k/pgn.h"
#include "storage/settings.h"

namespace {

// The assist level commands go out through MQ2KLibSendPGNNow; everything else in this file takes
// MQ2KLibSendPGN.
enum class Send { queued, now };

bool ready() {
    return n2k_is_online();
}

// A peer recorded by the receive handlers: valid and not the null address.
bool peer(int32_t id, int32_t instance, uint8_t* address) {
    LiveRecord r{};
    if (!live_get(&r, id, instance) || !live_is_valid(r)) return false;
    const float value = live_value_as_float(r);
    // Addresses 254 (null) and 255 (global) lie above the range, so a command can go neither to
    // nobody nor to everybody.
    if (value < 0.0f || value > 253.0f) return false;
    *address = static_cast<uint8_t>(value);
    return true;
}

// Low byte first: HDR_PEER, 0x83B6, goes out as B6 83.
void put_header(uint8_t* d, uint16_t header) {
    d[0] = static_cast<uint8_t>(header);
    d[1] = static_cast<uint8_t>(header >> 8);
}

// True means that the stack took the message; whether a peer acted on it shows only in its
// acknowledgement.
bool send(uint8_t dest, uint32_t pgn, const uint8_t* data, size_t length, Send how) {
    const int r = how == Send::now ? MQ2KLibSendPGNNow(N2K_PORT, dest, pgn, data, length, 0)
                                   : MQ2KLibSendPGN(N2K_PORT, dest, pgn, data, length, 0);
    return r == MQ2K_OK;
}

// A group-function command setting one field of a PGN at one peer.
bool command(uint8_t dest, uint32_t pgn, uint8_t field, uint16_t value, Send how) {
    // Function code 1 is a command. The PGN follows low byte first (65311 is 1F FF 00), then the
    // number of fields, here one, and the field with its value in two bytes.
    const uint8_t d[9] = {1,
                          static_cast<uint8_t>(pgn),
                          static_cast<uint8_t>(pgn >> 8),
                          static_cast<uint8_t>(pgn >> 16),
                          0xF8,  // priority 8: leave it unchanged; reserved bits set
                          1,
                          field,
                          static_cast<uint8_t>(value),
                          static_cast<uint8_t>(value >> 8)};
    return send(dest, PGN_GROUP_FUNCTION, d, sizeof d, how);
}

// Fails without sending while the display is offline or no valid address is recorded for the peer.
bool command_peer(int32_t id, uint32_t pgn, uint8_t field, uint16_t value, Send how) {
    uint8_t address;
    if (!ready() || !peer(id, 0, &address)) return false;
    return command(address, pgn, field, value, how);
}

// Each steering unit that reported itself gets its own copy; sent_to (if given) names them.
bool command_steering(uint8_t field, uint16_t value, Send how,
                      N2kSteeringTargets* sent_to = nullptr) {
    // Cleared before the online test, so that a failed command leaves no targets from an earlier
    // one.
    if (sent_to != nullptr) *sent_to = {};
    if (!ready()) return false;
    bool sent = false;
    for (int32_t instance = 0; instance < 2; ++instance) {
        uint8_t address;
        if (peer(LIVE_SRC_STEERING, instance, &address) &&
            command(address, PGN_STEERING_STATUS, field, value, how)) {
            // One accepted copy is enough for success; sent_to lists just the units whose copy the
            // stack took.
            sent = true;
            if (sent_to != nullptr) sent_to->address[sent_to->count++] = address;
        }
    }
    return sent;
}

}  // namespace

int n2k_answer_request(int, uint32_t pgn) {
    if (pgn != PGN_BACKLIGHT && pgn != PGN_WINTERIZATION && pgn != PGN_TANK_COMMAND) return 1;
    if (!ready()) return 1;
    uint8_t d[8];
    // The answer carries the display's own header and no data: bytes 2 to 7 stay 0xFF.
    std::memset(d, 0xFF, sizeof d);
    put_header(d, HDR_OWN);
    send(MQ2K_ADDRESS_GLOBAL, pgn, d, sizeof d, Send::queued);
    return 1;
}

bool n2k_send_backlight() {
    if (!ready()) return false;
    uint8_t d[8];
    std::memset(d, 0xFF, sizeof d);
    put_header(d, HDR_PEER);
    const uint32_t level = settings_backlight_level();
    // The steps of ten match rx_backlight: level 1 is sent as 20 and level 9 as 100, which a
    // receiver turns back into 1 and 9. Level 0 is sent as 15, since 15 / 10 - 1 gives 0 again.
    d[2] = static_cast<uint8_t>(level == 0 ? 15 : (level + 1) * 10);
    return send(MQ2K_ADDRESS_GLOBAL, PGN_BACKLIGHT, d, sizeof d, Send::queued);
}

bool n2k_send_winterization() {
    if (!ready()) return false;
    uint8_t d[8];
    std::memset(d, 0xFF, sizeof d);
    put_header(d, HDR_ENGINE);
    d[2] = 1;
    d[3] = settings_engine_position();
    d[7] = 1;
    return send(MQ2K_ADDRESS_GLOBAL, PGN_WINTERIZATION, d, sizeof d, Send::queued);
}

bool n2k_cmd_throttle_select_a(uint16_t value) {
    return command_peer(LIVE_SRC_THROTTLE_A, PGN_THROTTLE_A, 6, value, Send::queued);
}

bool n2k_cmd_throttle_select_b(uint16_t value) {
    return command_peer(LIVE_SRC_THROTTLE_A, PGN_THROTTLE_B, 10, value, Send::queued);
}

bool n2k_cmd_trim_assist(uint16_t value) {
    // The field takes the value shifted by 14, so 0 goes out as 14 and 1 as 15.
    return command_steering(7, static_cast<uint16_t>(value + 14), Send::queued);
}

bool n2k_cmd_assist_level(uint32_t level) {
    // Indexed by level; entry 0 is a filler that the range test keeps out of use. The low two bits
    // follow the order in which rx_steering_status tests them: 15 has bit 0 set (maximum), 14 only
    // bit 1 (medium), 12 neither (minimum).
    static constexpr uint16_t kField[] = {0, 15, 14, 12};
    if (level < 1 || level > 3) return false;
    return command_steering(10, kField[level], Send::now);
}

bool n2k_cmd_assist_level_alt(uint32_t level) {
    static constexpr uint16_t kField[] = {0, 3, 2, 0};
    if (level < 1 || level > 3) return false;
    // The target is the unit whose address rx_pgn65285 recorded last.
    return command_peer(LIVE_SRC_ASSIST_ALT, PGN_STEERING_ASSIST, 9, kField[level], Send::now);
}

bool n2k_cmd_trim_calibration(uint32_t step, N2kSteeringTargets* sent_to) {
    // Trim and tilt calibration share field 6: trim uses 0 and 1, tilt 2 and 3. A step other than
    // 1 selects the second value of the pair.
    return command_steering(6, step == 1 ? 0 : 1, Send::queued, sent_to);
}

bool n2k_cmd_tilt_calibration(uint32_t step, N2kSteeringTargets* sent_to) {
    return command_steering(6, step == 1 ? 2 : 3, Send::queued, sent_to);
}

bool n2k_send_tank_config(uint32_t tank, uint8_t fluid_type, uint8_t code_a, uint8_t code_b,
                          uint32_t capacity) {
    if (!ready()) return false;
    // The generation decides who is addressed and how often. Until rx_product_info has recognised
    // one, the type is 0 and nothing is sent.
    const uint8_t type = n2k_engine_system_type();
    uint8_t dest;
    uint8_t instance;
    int copies;
    if (type == 2) {
        if (!peer(LIVE_SRC_THROTTLE_A, 0, &dest)) return false;
        static constexpr uint8_t kInstance[] = {4, 5, 6};
        // Tanks 0 to 2 become instances 4 to 6; a higher index is sent as 0xFF.
        instance = tank < 3 ? kInstance[tank] : 0xFF;
        copies = 1;
    } else if (type == 1) {
        // The range test comes first because the tank number is added to the record id, which
        // relies on eight consecutive ids from LIVE_SRC_FUEL_1.
        if (tank > 7 || !peer(LIVE_SRC_FUEL_1 + static_cast<int32_t>(tank), 0, &dest)) return false;
        instance = static_cast<uint8_t>(tank);
        copies = 2;
    } else {
        return false;
    }
    uint8_t d[14];
    std::memset(d, 0xFF, sizeof d);
    put_header(d, HDR_PEER);
    d[3] = dest;
    d[4] = instance;
    // Fluid type in the low four bits, code_a in the high four: type 1 with code_a 3 gives 0x31.
    d[5] = static_cast<uint8_t>((fluid_type & 0x0F) | ((code_a & 0x0F) << 4));
    d[6] = static_cast<uint8_t>(capacity);
    d[7] = static_cast<uint8_t>(capacity >> 8);
    d[8] = static_cast<uint8_t>(capacity >> 16);
    d[9] = static_cast<uint8_t>(capacity >> 24);
    // The unused low four bits are sent as ones: code_b 2 gives 0x2F.
    d[10] = static_cast<uint8_t>((code_b & 0x0F) * 16 + 15);
    // The copies differ only in byte 2, 0 and then 1. The call stands left of the && so that the
    // second copy still goes out when the first has failed.
    bool sent = true;
    for (int sequence = 0; sequence < copies; ++sequence) {
        d[2] = static_cast<uint8_t>(sequence);
        // A PDU2 PGN cannot be addressed: byte 3 names the sender it is meant for.
        sent = send(MQ2K_ADDRESS_GLOBAL, PGN_TANK_COMMAND, d, sizeof d, Send::queued) && sent;
    }
    return sent;
}
