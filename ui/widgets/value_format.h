// Live values as the operator reads them: converted into the chosen unit by the record's unit
// category, captioned with the unit's text, printed or "---". Main thread (pages).
#pragma once

#include <cstddef>
#include <cstdint>

#include "live/live.h"

enum UnitCategory : int32_t {
    UNIT_PRESSURE = 0,
    UNIT_TEMPERATURE = 1,
    UNIT_VOLUME = 2,
    UNIT_DISTANCE = 3,
    UNIT_PERCENT = 4,
    UNIT_FLOW = 5,
    UNIT_ECONOMY = 6,
    UNIT_HOURS = 7,
    UNIT_NONE = 8,
    UNIT_ENGINE_SPEED = 9,
    UNIT_SPEED = 10,
    UNIT_VOLTAGE = 11,
    UNIT_PER_VOLUME = 12,
    UNIT_NONE_13 = 13,
    UNIT_DEPTH = 14,
    UNIT_HEADING = 15,
    UNIT_ANGLE = 16,
};

// The value of the chosen unit for a plain number v in base units of the category; v when the
// category has no conversion or its unit setting is 0 or unknown.
float convert_value(float v, int32_t category);
// Converts the record's value in place by its unit category and value type: integer types go
// through float and back, truncated (clamped to the type's range); other types are left alone.
void convert_for_display(LiveRecord* record);

// Writes the category's unit text in the current language, a blank and the label ("%s %s "
// for pressure, temperature, volume, distance, percent, engine speed, speed and voltage,
// "%s %s" for flow, economy and hours). Any other category leaves the buffer unchanged. A
// null label counts as "".
void unit_label(char* buffer, size_t size, const char* label, int32_t category);
// The unit text alone, "" for a category without one.
const char* unit_text(int32_t category);

// "---" when the record is not valid or its value not a finite number; otherwise the value
// printed with the format, an integer value as an integer and a float as a double. A format
// whose conversion does not match the value's kind gets the value converted to its kind.
void format_value(char* buffer, size_t size, const char* format, const LiveRecord* record);
// The same for a plain number: "---" when not finite.
void format_number(char* buffer, size_t size, const char* format, double value);
