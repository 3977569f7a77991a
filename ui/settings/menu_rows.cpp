/*
 * Builds the texts and decisions behind the settings menus without drawing: callers pass in the
 * engine type, position or live record and get strings written into their own buffers. The
 * firmware lines work in two steps, a snapshot that queries the modules and a formatter that turns
 * the snapshot into one line per call. Row labels come from the menu text table, while numbers and
 * versions are formatted here. No state is kept between calls.
 */
#include "ui/settings/menu_rows.h"

#include <cstdio>

#include "io/ioboard.h"
#include "n2k/mq2k.h"
#include "n2k/n2k_codes.h"
#include "platform/identity.h"
#include "platform/versions.h"
#include "ui/texts/texts.h"

namespace {

constexpr int32_t kMenuEngine = 76;
constexpr int32_t kMenuSinglePort = 77;
constexpr int32_t kMenuStarboard = 78;
constexpr int32_t kMenuNotAvailable = 66;
// On an NMEA 2000 bus 254 is the address of a node that could not claim one. It is a float because
// the live value is compared as a float.
constexpr float kNullAddress = 254.0f;

// Calibration rows: fluid tanks, trim, tilt.
constexpr int32_t kCalibrationRows[] = {35, 37, 38};

// Labels of the firmware information lines (menu texts): software version, part number,
// serial number, SDK, OS, I/O board, stack.
constexpr int32_t kFirmwareLabels[MENUS_FIRMWARE_LINES] = {16, 14, 15, 17, 18, 19, 20};

const char* menu(int32_t id) {
    return localized_text(TextTable::menu, id);
}

void put(char* out, size_t size, const char* text) {
    // snprintf cuts a long text to size - 1 characters and still terminates it; a null or
    // zero-sized buffer is left alone.
    if (out != nullptr && size > 0) std::snprintf(out, size, "%s", text);
}

}  // namespace

int32_t menus_root_item_count(uint8_t engine_position) {
    return engine_position == 0 ? 5 : 4;
}

void menus_engine_row(uint8_t engine_system_type, uint8_t engine_position, char* label, char* value,
                      size_t size) {
    // Both outputs are cleared first, so a type other than 1 or 2 leaves an empty row.
    put(label, size, "");
    put(value, size, "");
    if (engine_system_type == 2) {
        put(label, size, menu(kMenuEngine));
        if (engine_position <= 1) {
            put(value, size, menu(engine_position == 0 ? kMenuSinglePort : kMenuStarboard));
        } else if (value != nullptr && size > 0) {
            // A position the second generation has no name for (left from a first-generation
            // system, or a damaged record) shows as the engine it is; the action leads back.
            std::snprintf(value, size, "%d", engine_position + 1);
        }
    } else if (engine_system_type == 1) {
        put(label, size, menu(kMenuEngine));
        // Positions count from 0 and engines from 1, so position 3 reads 4.
        if (value != nullptr && size > 0) std::snprintf(value, size, "%d", engine_position + 1);
    }
}

uint8_t menus_next_engine_position(uint8_t engine_system_type, uint8_t engine_position) {
    if (engine_system_type == 2) return engine_position == 0 ? 1 : 0;
    // Position 3 wraps to the first engine: (3 + 1) % 4 = 0.
    if (engine_system_type == 1) return static_cast<uint8_t>((engine_position + 1) % 4);
    return engine_position;
}

bool menus_trim_tilt_available(const LiveRecord& steering_source) {
    return live_is_valid(steering_source) && live_value_as_float(steering_source) != kNullAddress;
}

void menus_calibration_row(int32_t row, bool trim_tilt_available, char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    if (row < 0 || row > 2) {
        out[0] = '\0';
        return;
    }
    // Row 0, the fluid tanks, does not depend on the steering unit and is never marked.
    const bool na = row != 0 && !trim_tilt_available;
    std::snprintf(out, size, "%s%s%s", menu(kCalibrationRows[row]), na ? " " : "",
                  na ? menu(kMenuNotAvailable) : "");
}

FirmwareFacts menus_firmware_facts() {
    FirmwareFacts f{};
    f.unit_number = identity_unit_number();
    f.bootloader = bootloader_version();
    f.kernel = kernel_version();
    f.rootfs = rootfs_version();
    // Any result other than 1 counts as not running, and the I/O board line then ignores both
    // version numbers.
    f.io_running = ioboard_get_versions(&f.io_bootloader, &f.io_application) == 1;
    f.stack_version = MQ2KLibGetVersion();
    return f;
}

void menus_firmware_line(const FirmwareFacts& facts, int32_t line, const char** label, char* value,
                         size_t size) {
    if (label != nullptr) *label = "";
    put(value, size, "");
    // A missing value buffer ends the call here too, so the label stays empty even for a valid
    // line.
    if (line < 0 || line >= MENUS_FIRMWARE_LINES || value == nullptr || size == 0) return;
    if (label != nullptr) *label = menu(kFirmwareLabels[line]);
    switch (line) {
        case 0:
            put(value, size, SOFTWARE_VERSION_OWN);
            break;
        case 1:
            put(value, size, PART_NUMBER_OWN);
            break;
        case 2:
            std::snprintf(value, size, "%u", facts.unit_number);
            break;
        case 3:
            std::snprintf(value, size, "%d.%02d", 2, 40);
            break;
        case 4:
            // Bootloader 3, kernel 12 and rootfs 7 read B3-K12-RF7.
            std::snprintf(value, size, "B%u-K%u-RF%u", facts.bootloader, facts.kernel,
                          facts.rootfs);
            break;
        case 5:
            if (facts.io_running) {
                // The application comes first: application 5 with bootloader 2 reads M5-B2.
                std::snprintf(value, size, "M%u-B%u", facts.io_application, facts.io_bootloader);
            } else {
                put(value, size, "NOT RUNNING");
            }
            break;
        case 6:
            put(value, size, facts.stack_version != nullptr ? facts.stack_version : "");
            break;
        default:
            break;
    }
}
