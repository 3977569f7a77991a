// What the settings menus and their list pages show, apart from drawing: the size of the root
// menu, the engine row of the configuration menu, the calibration rows and the firmware
// information lines. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "live/live.h"

// The trip log belongs to the port (or only) display: 5 items there, 4 elsewhere.
int32_t menus_root_item_count(uint8_t engine_position);

// The engine row of the configuration menu by the engine system type: a label and a value, both
// empty when the row offers nothing (type 0). On type 2 a position it does not name (2 or more)
// shows as its engine number.
void menus_engine_row(uint8_t engine_system_type, uint8_t engine_position, char* label, char* value,
                      size_t size);
// The position the engine row's action steps to: type 2 toggles port and starboard (any other
// position goes to port), type 1 steps through four engines, type 0 leaves it.
uint8_t menus_next_engine_position(uint8_t engine_system_type, uint8_t engine_position);

// Trim and tilt can be calibrated when the display's steering unit has an address.
bool menus_trim_tilt_available(const LiveRecord& steering_source);
// Row 0 fluid tanks, 1 trim, 2 tilt; trim and tilt end in "[N/A]" when not available.
void menus_calibration_row(int32_t row, bool trim_tilt_available, char* out, size_t size);

// The seven lines of the firmware information page, top to bottom.
constexpr int32_t MENUS_FIRMWARE_LINES = 7;
struct FirmwareFacts {
    uint32_t unit_number;
    uint32_t bootloader, kernel, rootfs;
    bool io_running;  // the I/O board's application answers
    uint8_t io_bootloader, io_application;
    const char* stack_version;
};
// What the page shows, read from the modules once.
FirmwareFacts menus_firmware_facts();
void menus_firmware_line(const FirmwareFacts& facts, int32_t line, const char** label, char* value,
                         size_t size);
