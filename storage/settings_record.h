// The byte layout of the settings record: 176 bytes at offset 0 of the settings store, a
// little-endian image with IEEE 754 single-precision floats. The in-memory struct is that image
// byte for byte, so that copying it to and from the store is one memcpy; every field sits at its
// natural alignment, so no field is ever read misaligned. Only the settings module and tests
// use this header; everybody else goes through storage/settings.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

struct SettingsRecord {
    uint32_t crc;  // CRC-16/XMODEM of bytes 4..175 in the low half, high half 0
    uint32_t sequence;
    uint32_t language;
    uint32_t backlight_level;
    uint32_t key_backlight_level;
    uint32_t key_beep_off;
    uint32_t spare_24[3];
    float economy_history[5];
    uint32_t economy_next_slot;  // 5: the next sample wraps to slot 0
    uint32_t economy_last_slot;
    uint32_t spare_64[3];
    uint8_t unit_pressure;
    uint8_t unit_temperature;
    uint8_t unit_volume;
    uint8_t unit_distance;
    uint8_t unit_flow;
    uint8_t unit_speed;
    uint8_t unit_depth;
    uint8_t unit_kind16;
    uint8_t unit_kind15;
    uint8_t unit_economy;
    uint8_t unit_system;
    uint8_t padding;  // never written
    uint32_t economy_sample_period;
    uint32_t spare_92[2];
    uint8_t steering_assist[4];
    float trip1_time;
    float trip2_time;
    float trip1_distance_base;
    float trip2_distance_base;
    float trip1_fuel_base[4];
    float trip2_fuel_base[4];
    float distance_log;
    float fuel_used[4];
    uint8_t engine_position;
    uint8_t start_page;
    uint8_t n2k_system_instance;
    uint8_t n2k_device_instance;
};

constexpr size_t SETTINGS_RECORD_SIZE = 176;
// The CRC covers everything after the CRC word, sequence included.
constexpr size_t SETTINGS_CRC_OFFSET = 4;

static_assert(std::endian::native == std::endian::little,
              "the stored record is the little-endian memory image");
static_assert(std::numeric_limits<float>::is_iec559, "stored floats are IEEE 754 single");
static_assert(sizeof(float) == 4);
static_assert(std::is_trivially_copyable_v<SettingsRecord>);
static_assert(sizeof(SettingsRecord) == SETTINGS_RECORD_SIZE);
static_assert(offsetof(SettingsRecord, crc) == 0);
static_assert(offsetof(SettingsRecord, sequence) == 4);
static_assert(offsetof(SettingsRecord, language) == 8);
static_assert(offsetof(SettingsRecord, backlight_level) == 12);
static_assert(offsetof(SettingsRecord, key_backlight_level) == 16);
static_assert(offsetof(SettingsRecord, key_beep_off) == 20);
static_assert(offsetof(SettingsRecord, spare_24) == 24);
static_assert(offsetof(SettingsRecord, economy_history) == 36);
static_assert(offsetof(SettingsRecord, economy_next_slot) == 56);
static_assert(offsetof(SettingsRecord, economy_last_slot) == 60);
static_assert(offsetof(SettingsRecord, spare_64) == 64);
static_assert(offsetof(SettingsRecord, unit_pressure) == 76);
static_assert(offsetof(SettingsRecord, unit_temperature) == 77);
static_assert(offsetof(SettingsRecord, unit_volume) == 78);
static_assert(offsetof(SettingsRecord, unit_distance) == 79);
static_assert(offsetof(SettingsRecord, unit_flow) == 80);
static_assert(offsetof(SettingsRecord, unit_speed) == 81);
static_assert(offsetof(SettingsRecord, unit_depth) == 82);
static_assert(offsetof(SettingsRecord, unit_kind16) == 83);
static_assert(offsetof(SettingsRecord, unit_kind15) == 84);
static_assert(offsetof(SettingsRecord, unit_economy) == 85);
static_assert(offsetof(SettingsRecord, unit_system) == 86);
static_assert(offsetof(SettingsRecord, padding) == 87);
static_assert(offsetof(SettingsRecord, economy_sample_period) == 88);
static_assert(offsetof(SettingsRecord, spare_92) == 92);
static_assert(offsetof(SettingsRecord, steering_assist) == 100);
static_assert(offsetof(SettingsRecord, trip1_time) == 104);
static_assert(offsetof(SettingsRecord, trip2_time) == 108);
static_assert(offsetof(SettingsRecord, trip1_distance_base) == 112);
static_assert(offsetof(SettingsRecord, trip2_distance_base) == 116);
static_assert(offsetof(SettingsRecord, trip1_fuel_base) == 120);
static_assert(offsetof(SettingsRecord, trip2_fuel_base) == 136);
static_assert(offsetof(SettingsRecord, distance_log) == 152);
static_assert(offsetof(SettingsRecord, fuel_used) == 156);
static_assert(offsetof(SettingsRecord, engine_position) == 172);
static_assert(offsetof(SettingsRecord, start_page) == 173);
static_assert(offsetof(SettingsRecord, n2k_system_instance) == 174);
static_assert(offsetof(SettingsRecord, n2k_device_instance) == 175);
