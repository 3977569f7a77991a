// Build constants: the NMEA 2000 manufacturer codes (11 bits) and product codes (16 bits) of
// the equipment the display works with, and the proprietary headers built from them. The
// simulated nodes of helmsim use the same values.
#pragma once

#include <cstdint>

constexpr uint16_t MFR_CODE_OWN = 0x2F1;     // the display's maker
constexpr uint16_t MFR_CODE_ENGINE = 0x1A4;  // engine management module, steering, throttle
constexpr uint16_t MFR_CODE_PEER = 0x3B6;    // units that exchange PGNs 65291 and 130838

constexpr uint16_t PRODUCT_CODE_OWN = 27316;
// The display's software version code and part number, as its product information and its
// firmware information page give them.
constexpr const char* SOFTWARE_VERSION_OWN = "2.70";
constexpr const char* PART_NUMBER_OWN = "4827316";
constexpr uint16_t EMM_PRODUCT_CODE_G1A = 12201;  // first-generation engine management modules
constexpr uint16_t EMM_PRODUCT_CODE_G1B = 12202;
constexpr uint16_t EMM_PRODUCT_CODE_G2 = 31010;  // second generation

// Database versions the engine management modules announce in their product information.
constexpr uint16_t EMM_DATABASE_VERSION_G1 = 1200;
constexpr uint16_t EMM_DATABASE_VERSION_G2 = 3101;

// Proprietary header (payload bytes 0..1, little-endian): manufacturer code in bits 0..10,
// reserved bits 11..12, industry group 4 (marine) in bits 13..15.
constexpr uint16_t N2K_INDUSTRY_MARINE = 4;
constexpr uint16_t HDR_PEER = MFR_CODE_PEER | 0x8000;      // reserved bits 0
constexpr uint16_t HDR_ENGINE = MFR_CODE_ENGINE | 0x9800;  // reserved bits 1
constexpr uint16_t HDR_OWN = MFR_CODE_OWN | 0x9800;        // reserved bits 1
