// Which board the program runs on, from the one-time-programmable identity file.
// Read on first use (main thread, during start-up) and kept for the run.
#pragma once

#include <cstdint>

constexpr uint32_t PRODUCT_ID_KEYPAD = 0;   // Teldo355: 320 x 240, five front keys
constexpr uint32_t PRODUCT_ID_TOUCH = 256;  // Teldo700: 800 x 480, touchscreen

struct PlatformInfo {
    int32_t platform_code;  // 0, 256, or -1 for an unknown product
    int32_t touch;          // touch controller present
    int32_t front_keys;
    int32_t width;
    int32_t height;
};

// Bytes 0..3 of the identity file; 0 while it is unread.
uint32_t identity_unit_number();
// Bytes 4..7, or PRODUCT_ID when that is set; 0 while the identity is unread.
uint32_t identity_product_id();
// Copies the platform record, building it on first use; a null out only builds it.
void platform_info(PlatformInfo* out);
bool platform_has_touch();
// "Teldo700" for product 256, otherwise "Teldo355".
const char* platform_name();

// Forgets the identity and the platform record, so that the next call reads again (tests).
void identity_forget();
