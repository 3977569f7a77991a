// What the rest of the system reads from and asks of the I/O board, each call under the link
// mutex.
#include <cstring>

#include "io/ioboard.h"
#include "io/ioboard_state.h"
#include "platform/identity.h"

// Ties the size callers allocate for ioboard_get_raw to the block it copies.
const size_t IOBOARD_RAW_SIZE = sizeof(IoboardRaw);

namespace {

constexpr float kInvalid = -1.0f;

// Has to pass before input - 1 serves as an array index or a shift count: 0 would give -1.
bool input_ok(int input) {
    return input >= 1 && input <= IOBOARD_INPUTS;
}

bool output_ok(int output) {
    return output >= 1 && output <= IOBOARD_OUTPUTS;
}

// Hands out one float when the data is valid, -1 otherwise.
template <typename Read>
int get_float(float* out, Read read) {
    // Validity and value are read under one lock, so a report arriving in between cannot pair an
    // old verdict with a new value. A null out still gets the verdict.
    IoboardState& s = ioboard_state();
    OsMutexGuard lock(&s.mutex);
    const bool valid = ioboard_valid_locked(s.v);
    if (out != nullptr) *out = valid ? read(s.v) : kInvalid;
    return valid ? 1 : 0;
}

// The index counts from 0: switches 1..3 come in as 0..2 and ioboard_get_switch4 passes 3. The
// callers check the range, this does not.
int get_switch_at(int index, int* state, uint16_t* counter) {
    IoboardState& s = ioboard_state();
    OsMutexGuard lock(&s.mutex);
    const bool valid = ioboard_valid_locked(s.v);
    if (state != nullptr) *state = valid ? s.v.switch_state[index] : 0;
    if (counter != nullptr) *counter = valid ? s.v.switch_count[index] : 0;
    return valid ? 1 : 0;
}

// Frequency and period answer 0, not -1, when there is nothing to show.
template <typename Read>
int get_zeroed(float* out, Read read) {
    // get_float has already written -1 for invalid data; the next step replaces it with 0. That
    // needs no lock, as only the caller's memory is touched.
    const int valid = get_float(out, read);
    if (!valid && out != nullptr) *out = 0;
    return valid;
}

}  // namespace

int ioboard_data_valid() {
    IoboardState& s = ioboard_state();
    OsMutexGuard lock(&s.mutex);
    return ioboard_valid_locked(s.v) ? 1 : 0;
}

int ioboard_is_flashing() {
    // The flag is atomic and stays set from the first erase to the end of the verification in
    // ioboard_flash.
    return ioboard_state().flashing.load() ? 1 : 0;
}

int ioboard_get_versions(uint8_t* bootloader, uint8_t* application) {
    IoboardState& s = ioboard_state();
    OsMutexGuard lock(&s.mutex);
    // Weaker than "valid": the versions are stored by the version query before link_state becomes
    // 1, so they can be shown while the first reports are still awaited.
    const bool running = s.v.link_state == 1;
    if (bootloader != nullptr) *bootloader = running ? s.v.bootloader_version : 0;
    if (application != nullptr) *application = running ? s.v.application_version : 0;
    return running ? 1 : 0;
}

int ioboard_get_link_state(int* state, int* sub_state, uint8_t* hardware) {
    IoboardState& s = ioboard_state();
    OsMutexGuard lock(&s.mutex);
    if (state != nullptr) *state = s.v.link_state;
    if (sub_state != nullptr) *sub_state = s.v.sub_state;
    if (hardware != nullptr) *hardware = s.v.hardware_version;
    return 1;
}

int ioboard_select_banks(int two_banks) {
    IoboardState& s = ioboard_state();
    OsMutexGuard lock(&s.mutex);
    if (s.v.product_id != PRODUCT_ID_TOUCH) return 0;
    // Only a request. stream_turn compares it with banks_sent at its next turn and sends the
    // command from the link thread.
    s.v.banks_requested = two_banks ? 2 : 1;
    return 1;
}

int ioboard_get_battery(float* volts) {
    return get_float(volts, [](const IoboardValues& v) { return v.battery; });
}

int ioboard_get_battery_corrected(float* volts) {
    // The table interpolates the factor: 12.5 V lies between 12 (0.99332) and 13 (0.99150), giving
    // 0.99241 and so about 12.405 V. Invalid data skips the correction and answers -1.
    return get_float(volts,
                     [](const IoboardValues& v) { return ioboard_correct_battery(v.battery); });
}

int ioboard_set_input_config(int input, int resistive, int range) {
    if (!input_ok(input)) return 0;
    IoboardState& s = ioboard_state();
    OsMutexGuard lock(&s.mutex);
    // Input 1 is bit 0, so input 3 gives 0x0004 and input 14 gives 0x2000. Only this bit changes
    // in the two masks; the other inputs keep theirs.
    const uint16_t bit = static_cast<uint16_t>(1u << (input - 1));
    s.v.resistive_mask =
        static_cast<uint16_t>(resistive ? s.v.resistive_mask | bit : s.v.resistive_mask & ~bit);
    s.v.range_mask = static_cast<uint16_t>(range ? s.v.range_mask | bit : s.v.range_mask & ~bit);
    return 1;
}

int ioboard_get_input_config(int input, int* resistive, int* range) {
    if (!input_ok(input)) return 0;
    IoboardState& s = ioboard_state();
    OsMutexGuard lock(&s.mutex);
    // The shift binds tighter than the &, so this isolates the input's bit as 0 or 1.
    if (resistive != nullptr) *resistive = s.v.resistive_mask >> (input - 1) & 1;
    if (range != nullptr) *range = s.v.range_mask >> (input - 1) & 1;
    return 1;
}

int ioboard_set_filter(int input, float factor) {
    if (!input_ok(input)) return 0;
    IoboardState& s = ioboard_state();
    OsMutexGuard lock(&s.mutex);
    // ioboard_init replaces the whole value block and sets the factors to 0.5, so a factor set
    // before the link starts is lost.
    s.v.input_filter[input - 1] = factor;
    return 1;
}

int ioboard_get_filter(int input, float* factor) {
    if (!input_ok(input)) return 0;
    IoboardState& s = ioboard_state();
    OsMutexGuard lock(&s.mutex);
    if (factor != nullptr) *factor = s.v.input_filter[input - 1];
    return 1;
}

int ioboard_get_input(int input, float* value) {
    if (!input_ok(input)) return 0;
    // A refused input number leaves *value unwritten, whereas invalid data writes -1; both return
    // 0.
    return get_float(value, [input](const IoboardValues& v) { return v.input_public[input - 1]; });
}

int ioboard_set_output(int output, int on) {
    return ioboard_set_output_level(output, on ? 0xFF : 0);
}

int ioboard_get_output(int output) {
    uint8_t level = 0;
    // A refused output number short-circuits to 0, and a partial level such as 1 counts as on.
    return ioboard_get_output_level(output, &level) && level != 0 ? 1 : 0;
}

int ioboard_set_output_level(int output, uint8_t level) {
    if (!output_ok(output)) return 0;
    IoboardState& s = ioboard_state();
    OsMutexGuard lock(&s.mutex);
    s.v.levels[output - 1] = level;
    return 1;
}

int ioboard_get_output_level(int output, uint8_t* level) {
    if (!output_ok(output)) return 0;
    IoboardState& s = ioboard_state();
    OsMutexGuard lock(&s.mutex);
    if (level != nullptr) *level = s.v.levels[output - 1];
    return 1;
}

int ioboard_set_output_setting(uint8_t value) {
    IoboardState& s = ioboard_state();
    OsMutexGuard lock(&s.mutex);
    s.v.setting = value < 3 ? 3 : value;
    return 1;
}

int ioboard_get_voltage(int number, float* volts) {
    if (number < 1 || number > 8) return 0;
    return get_float(volts, [number](const IoboardValues& v) { return v.voltage[number - 1]; });
}

int ioboard_get_switch(int number, int* state, uint16_t* counter) {
    if (number < 1 || number > 3) return 0;
    return get_switch_at(number - 1, state, counter);
}

int ioboard_get_switch4(int* state, uint16_t* counter) {
    return get_switch_at(3, state, counter);
}

int ioboard_get_frequency(float* hz) {
    return get_zeroed(hz, [](const IoboardValues& v) { return v.frequency; });
}

int ioboard_get_period(float* value) {
    return get_zeroed(value, [](const IoboardValues& v) { return v.period_value; });
}

int ioboard_set_conversion_mode(int mode) {
    if (mode < 0 || mode > 3) return 0;
    IoboardState& s = ioboard_state();
    OsMutexGuard lock(&s.mutex);
    // stream_turn takes the mode over at its next turn. If mode 3 cannot load its calibration, it
    // sets the request back to 2.
    s.v.mode_requested = mode;
    return 1;
}

int ioboard_get_conversion_mode(int* mode) {
    IoboardState& s = ioboard_state();
    OsMutexGuard lock(&s.mutex);
    // This is the requested mode, which may differ from the one in use until the link thread's
    // next streaming turn.
    if (mode != nullptr) *mode = s.v.mode_requested;
    return 1;
}

int ioboard_get_raw(void* destination) {
    IoboardState& s = ioboard_state();
    OsMutexGuard lock(&s.mutex);
    // Unlike the other getters, a null destination gives 0 here. The copy happens under the same
    // lock as the check, so the block cannot change halfway.
    if (!ioboard_valid_locked(s.v) || destination == nullptr) return 0;
    std::memcpy(destination, &s.v.raw, sizeof s.v.raw);
    return 1;
}
