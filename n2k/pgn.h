// The parameter group numbers the display and its simulated peers speak, named after what each
// message carries. The proprietary ones take their names from what the display reads in them.
#pragma once

#include <cstdint>

// Network management and transport.
constexpr uint32_t PGN_ISO_ACKNOWLEDGEMENT = 59392;
constexpr uint32_t PGN_REQUEST = 59904;
constexpr uint32_t PGN_TP_DT = 60160;
constexpr uint32_t PGN_TP_CM = 60416;
constexpr uint32_t PGN_ADDRESS_CLAIM = 60928;
constexpr uint32_t PGN_GROUP_FUNCTION = 126208;
constexpr uint32_t PGN_PGN_LIST = 126464;
constexpr uint32_t PGN_HEARTBEAT = 126993;
constexpr uint32_t PGN_PRODUCT_INFO = 126996;

// Standard messages.
constexpr uint32_t PGN_RUDDER = 127245;
constexpr uint32_t PGN_VESSEL_HEADING = 127250;
constexpr uint32_t PGN_ENGINE_RAPID = 127488;
constexpr uint32_t PGN_ENGINE_DYNAMIC = 127489;
constexpr uint32_t PGN_TRANSMISSION_DYNAMIC = 127493;
constexpr uint32_t PGN_FLUID_LEVEL = 127505;
constexpr uint32_t PGN_BATTERY_STATUS = 127508;
constexpr uint32_t PGN_WATER_SPEED = 128259;
constexpr uint32_t PGN_WATER_DEPTH = 128267;
constexpr uint32_t PGN_COG_SOG = 129026;
constexpr uint32_t PGN_TIME_DATE = 129033;
constexpr uint32_t PGN_TEMPERATURE = 130312;

// Proprietary messages.
constexpr uint32_t PGN_STEERING_ASSIST = 65285;
constexpr uint32_t PGN_THROTTLE_A = 65287;
constexpr uint32_t PGN_THROTTLE_B = 65288;
constexpr uint32_t PGN_BACKLIGHT = 65291;
constexpr uint32_t PGN_WINTERIZATION = 65310;
constexpr uint32_t PGN_STEERING_STATUS = 65311;
constexpr uint32_t PGN_TANK_COMMAND = 130836;
constexpr uint32_t PGN_UNIT_FIELDS = 130838;
constexpr uint32_t PGN_FAULT_BITS = 130850;
