// Handlers of the standard PGNs: engine, navigation, battery, transmission, temperature and
// fluid levels.
#include <atomic>

#include "n2k/n2k.h"
#include "n2k/n2k_rx.h"
#include "n2k/rx_fields.h"
#include "storage/settings.h"
#include "ui/page.h"

namespace {

constexpr float RAD_TO_DEG = 57.2958f;
constexpr float MPS_TO_KNOTS = 1.94f;
constexpr float KELVIN = 273.15f;

// Whole litres last seen per capacity slot: a change redraws the page that shows them.
std::atomic<uint32_t> g_capacity_slots[8];

// Asked for at each message rather than kept here; rudder, temperature and fluid frames are
// matched against it.
int position() {
    return settings_engine_position();
}

// One line of the mapping from a fluid frame to the live values: the first three fields are the
// key, the others say where level, capacity and source go.
struct TankRow {
    uint8_t system_type;
    uint8_t fluid_type;  // 0 fuel, 4 oil
    uint8_t instance;    // 0xFF: the instance equals the engine position
    int32_t level_id;
    int32_t capacity_id;  // -1: none
    int32_t source_id;    // -1: none
    int8_t slot;          // -1: none
};

constexpr uint8_t FUEL = 0;
constexpr uint8_t OIL = 4;
// A fluid frame carries its instance in four bits, 0 to 15, so this marker cannot match a real
// one.
constexpr uint8_t AT_POSITION = 0xFF;

// Both system types feed the same live ids from different instances: LIVE_FUEL_LEVEL_1 is instance
// 0 under type 1 and instance 4 under type 2, with slot 0 in both. A row with a capacity_id needs
// a slot from 0 to 7, since rx_fluid_level then indexes g_capacity_slots without testing it; the
// row with slot -1 is kept out by its capacity_id of -1.
constexpr TankRow kTanks[] = {
    {1, FUEL, 0, LIVE_FUEL_LEVEL_1, LIVE_FUEL_CAPACITY_1, LIVE_SRC_FUEL_1, 0},
    {1, FUEL, 1, LIVE_FUEL_LEVEL_2, LIVE_FUEL_CAPACITY_2, LIVE_SRC_FUEL_2, 1},
    {1, FUEL, 2, LIVE_FUEL_LEVEL_3, LIVE_FUEL_CAPACITY_3, LIVE_SRC_FUEL_3, 6},
    {1, FUEL, 3, LIVE_FUEL_LEVEL_4, LIVE_FUEL_CAPACITY_4, LIVE_SRC_FUEL_4, 7},
    {1, OIL, 4, LIVE_OIL_LEVEL_1, LIVE_OIL_CAPACITY_1, LIVE_SRC_OIL_1, 2},
    {1, OIL, 5, LIVE_OIL_LEVEL_2, LIVE_OIL_CAPACITY_2, LIVE_SRC_OIL_2, 3},
    {1, OIL, 6, LIVE_OIL_LEVEL_3, LIVE_OIL_CAPACITY_3, LIVE_SRC_OIL_3, 4},
    {1, OIL, 7, LIVE_OIL_LEVEL_4, LIVE_OIL_CAPACITY_4, LIVE_SRC_OIL_4, 5},
    {2, FUEL, 4, LIVE_FUEL_LEVEL_1, LIVE_FUEL_CAPACITY_1, -1, 0},
    {2, FUEL, 5, LIVE_FUEL_LEVEL_2, LIVE_FUEL_CAPACITY_2, -1, 1},
    {2, OIL, 6, LIVE_OIL_LEVEL_1, LIVE_OIL_CAPACITY_1, -1, 2},
    {2, OIL, AT_POSITION, LIVE_ENGINE_OIL_LEVEL, -1, -1, -1},
};

}  // namespace

// A frame of another length is dropped, and the result is 1 either way, as in the other handlers
// here. Apart from the pressure, each field is tested by itself, so one reading left out does not
// hold back the others.
int rx_engine_dynamic(const Mq2kMessage* m) {
    if (m->length != 26) return 1;
    const uint8_t* d = m->data;
    const int engine = d[0];
    RxValues values;
    // Raw values from 32765 up are left out. The scaling comes to a tenth of the raw value: 250
    // becomes 25.0.
    const int16_t fuel_rate = rx_s16(d, 9);
    if (fuel_rate < 32765)
        values.standard(LIVE_FUEL_RATE, engine, static_cast<float>(fuel_rate) / 10000.0f * 1000.0f);
    const uint16_t temperature = rx_u16(d, 5);
    // Hundredths of a kelvin become degrees Celsius: 36315 gives 363.15 - 273.15 = 90.0.
    if (temperature < 65533)
        values.standard(LIVE_COOLANT_TEMPERATURE, engine,
                        static_cast<float>(temperature) / 100.0f - KELVIN);
    const uint32_t hours = rx_u32(d, 11);
    if (hours < 4294967293u) values.standard(LIVE_ENGINE_HOURS, engine, static_cast<float>(hours));
    // The pressure is always written; not available shows as -1.
    const uint16_t pressure = rx_u16(d, 15);
    values.standard(LIVE_COOLANT_PRESSURE, engine,
                    pressure == 65535 ? -1.0f : static_cast<float>(pressure) * 100.0f / 1000.0f);
    const int8_t load = static_cast<int8_t>(d[24]);
    if (load < 125) values.standard(LIVE_ENGINE_LOAD, engine, static_cast<float>(load));
    values.store();
    return 1;
}

int rx_engine_rapid(const Mq2kMessage* m) {
    if (m->length != 8) return 1;
    const uint8_t* d = m->data;
    // Only the lowest bit counts, so the engine is 0 or 1 whatever the byte holds.
    const int engine = d[0] & 0x01;
    RxValues values;
    const uint16_t speed = rx_u16(d, 1);
    // Steps of a quarter: raw 12000 is stored as 3000.
    if (speed < 65533)
        values.standard(LIVE_ENGINE_SPEED, engine, static_cast<float>(speed) * 0.25f);
    const int8_t trim = static_cast<int8_t>(d[5]);
    if (trim < 125) values.standard(LIVE_TRIM_POSITION, engine, static_cast<float>(trim));
    values.store();
    return 1;
}

int rx_cog_sog(const Mq2kMessage* m) {
    if (m->length != 8) return 1;
    const uint16_t sog = rx_u16(m->data, 4);
    // Raw 500 is 5.00 m/s and is stored as 9.7 knots.
    if (sog < 65533) rx_put_standard(LIVE_SOG, 0, static_cast<float>(sog) * 0.01f * MPS_TO_KNOTS);
    return 1;
}

int rx_water_speed(const Mq2kMessage* m) {
    if (m->length != 8) return 1;
    const int16_t speed = rx_s16(m->data, 1);
    if (speed != -1) rx_put_standard(LIVE_STW, 0, static_cast<float>(speed) * 0.01f * MPS_TO_KNOTS);
    return 1;
}

int rx_depth(const Mq2kMessage* m) {
    if (m->length != 8) return 1;
    const uint32_t depth = rx_u32(m->data, 1);
    if (depth < 65535) rx_put_standard(LIVE_DEPTH, 0, static_cast<float>(depth) * 0.01f);
    return 1;
}

int rx_heading(const Mq2kMessage* m) {
    if (m->length != 8) return 1;
    const uint8_t* d = m->data;
    RxValues values;
    // Decoded before the heading, which may need it. It stays 0 when the frame carries none, so a
    // magnetic heading is then stored uncorrected.
    float variation = 0.0f;
    const int16_t raw_variation = rx_s16(d, 5);
    if (raw_variation != 32767) {
        variation = static_cast<float>(raw_variation) * 0.0001f * RAD_TO_DEG;
        values.standard(LIVE_VARIATION, 0, variation);
    }
    const uint16_t raw_heading = rx_u16(d, 1);
    if (raw_heading != 65535) {
        const float heading = static_cast<float>(raw_heading) * 0.0001f * RAD_TO_DEG;
        // The low two bits name the reference. Raw heading 15708 is 90.0 degrees; with a raw
        // variation of 873, or 5.0 degrees, it is stored as 90.0 for reference 0 and 95.0 for
        // reference 1. The other two references store no heading, though the variation still goes
        // out.
        switch (d[7] & 0x03) {
            case 0:  // true
                values.standard(LIVE_HEADING, 0, heading);
                break;
            case 1:  // magnetic: corrected by the variation when one was sent
                values.standard(LIVE_HEADING, 0, heading + variation);
                break;
            default:
                break;
        }
    }
    values.store();
    return 1;
}

int rx_rudder(const Mq2kMessage* m) {
    if (m->length != 8) return 1;
    const int p = position();
    // Only the rudder whose instance equals the engine position is taken. The angle is signed: raw
    // -1745 gives about -10.0 degrees.
    if (m->data[0] != p) return 1;
    const int16_t angle = rx_s16(m->data, 4);
    if (angle != 32767)
        rx_put_standard(LIVE_RUDDER_ANGLE, p, static_cast<float>(angle) * 0.0001f * RAD_TO_DEG);
    return 1;
}

int rx_temperature(const Mq2kMessage* m) {
    if (m->length != 8) return 1;
    const uint8_t* d = m->data;
    const int p = position();
    if (d[1] != p) return 1;
    const uint16_t raw = rx_u16(d, 3);
    if (raw >= 65533) return 1;
    int32_t id;
    // Other sources end here with nothing stored, so id is set whenever the conversion below is
    // reached.
    switch (d[2]) {
        case 0:
            id = LIVE_SEA_TEMPERATURE;
            break;
        case 5:
            id = LIVE_EXHAUST_TEMPERATURE;
            break;
        case 1:
            id = LIVE_OUTSIDE_TEMPERATURE;
            break;
        default:
            return 1;
    }
    // Raw 29315 gives 20.0. The subtraction is done in double and narrowed afterwards, so the
    // result is rounded to float just once.
    const double celsius = static_cast<double>(raw) * 0.01 - 273.15;
    rx_put_standard(id, p, static_cast<float>(celsius));
    return 1;
}

int rx_battery(const Mq2kMessage* m) {
    if (m->length != 8) return 1;
    // The whole byte is the battery instance: banks 0..3 have records of their own, the
    // others are dropped by the store. Masking it would fold banks 1, 3, 5 and 7 into one.
    const int16_t voltage = rx_s16(m->data, 1);
    // Hundredths of a volt: raw 1260 is stored as 12.6.
    if (voltage < 32765)
        rx_put_standard(LIVE_BATTERY_VOLTAGE, m->data[0], static_cast<float>(voltage) / 100.0f);
    return 1;
}

int rx_transmission(const Mq2kMessage* m) {
    if (m->length != 8) return 1;
    rx_put_standard(LIVE_GEAR, m->data[0] & 0x01, static_cast<float>(m->data[1] & 0x03));
    return 1;
}

int rx_time_date(const Mq2kMessage*) {
    return 1;
}

int rx_fluid_level(const Mq2kMessage* m) {
    if (m->length != 8) return 1;
    const uint8_t* d = m->data;
    // One byte holds both keys: 0x45 is instance 5 of type 4, oil.
    const uint8_t instance = d[0] & 0x0F;
    const uint8_t type = d[0] >> 4;
    const uint8_t system = n2k_engine_system_type();
    const int p = position();
    const TankRow* row = nullptr;
    // The first match wins, so a row with a fixed instance goes before the AT_POSITION row at the
    // table's end: under system type 2 with engine position 6, oil instance 6 goes to
    // LIVE_OIL_LEVEL_1.
    for (const TankRow& r : kTanks) {
        if (r.system_type != system || r.fluid_type != type) continue;
        if (r.instance == instance || (r.instance == AT_POSITION && instance == p)) {
            row = &r;
            break;
        }
    }
    if (row == nullptr) return 1;
    RxValues values;
    const int16_t level = rx_s16(d, 1);
    // Raw 12500 is 50 percent. Negative readings pass this test and are clamped to 0, and 25500,
    // which works out at 102, is clamped to 100.
    if (level <= 32764) {
        float percent = static_cast<float>(level) * 0.004f;
        if (percent < 0.0f) percent = 0.0f;
        if (percent > 100.0f) percent = 100.0f;
        values.standard(row->level_id, row->instance == AT_POSITION ? p : 0, percent);
        if (row->source_id >= 0) values.source(row->source_id, 0, m->source);
    }
    const uint32_t capacity = rx_u32(d, 3);
    // The limit also bounds the litres at 42960000, which fits the conversion to uint32_t below.
    if (row->capacity_id >= 0 && capacity <= 429600000u) {
        const float litres = static_cast<float>(capacity) / 10.0f;
        values.standard(row->capacity_id, 0, litres);
        // Stored before the redraw is asked for, which then shows the new capacity.
        values.store();
        const uint32_t whole = static_cast<uint32_t>(litres);
        // Raw capacities 1234 and 1238 are both 123 whole litres, so going from one to the other
        // asks for no redraw. The exchange reads the old value and sets the new one in one step,
        // so a change is noticed by one caller only.
        if (g_capacity_slots[row->slot].exchange(whole) != whole) page_request_redraw();
    }
    // Needed for frames without a usable capacity, whose level has not been stored yet.
    values.store();
    return 1;
}

// With the slots at zero, the next capacity of at least one whole litre counts as a change and
// asks for a redraw.
void n2k_rx_reset_standard() {
    for (auto& slot : g_capacity_slots)
        slot.store(0);
}
