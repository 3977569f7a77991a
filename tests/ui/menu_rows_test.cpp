// What the settings menus and their list pages show, by engine system, position and what the
// network reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ui/settings/menu_rows.h"

namespace {

// Feeds fixed inputs to the functions that word the settings rows, then compares the strings,
// counts and next positions they give. No page, store or network is started, and the caller
// provides the text buffers. Trim and tilt take two steps: a live source record decides
// availability, and that answer is passed to the row text. The address helper builds such a
// record; an invalid one keeps its address and differs only in a countdown of 0.
LiveRecord address(float source, bool valid) {
    LiveRecord r{};
    std::memcpy(&r.value, &source, sizeof source);
    r.value_type = LIVE_TYPE_FLOAT;
    r.countdown_ms = valid ? 5000 : 0;
    return r;
}

TEST(MenuRows, RootMenuHoldsTheTripLogOnlyOnThePortDisplay) {
    EXPECT_EQ(menus_root_item_count(0), 5);
    // 200 lies far outside the positions in use and still gets the short menu, as 1 to 3 do.
    for (uint8_t position : {1, 2, 3, 200}) {
        EXPECT_EQ(menus_root_item_count(position), 4);
    }
}

TEST(MenuRows, EngineRowBySystemType) {
    const struct {
        uint8_t type, position;
        const char* label;
        const char* value;
        uint8_t next;
    } cases[] = {
        {1, 0, "Engine ", "1", 1},
        {1, 1, "Engine ", "2", 2},
        {1, 2, "Engine ", "3", 3},
        {1, 3, "Engine ", "4", 0},
        {2, 0, "Engine ", "Single/Port", 1},
        {2, 1, "Engine ", "Starboard", 0},
        // A position the twin installation does not name: shown, and the way back to port.
        {2, 2, "Engine ", "3", 0},
        {2, 3, "Engine ", "4", 0},
        {0, 0, "", "", 0},
        {0, 2, "", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " position " + std::to_string(c.position));
        char label[64], value[64];
        // One size is passed for both buffers, so label and value must stay equally long.
        menus_engine_row(c.type, c.position, label, value, sizeof label);
        EXPECT_STREQ(label, c.label);
        EXPECT_STREQ(value, c.value);
        // Type 1 steps 0, 1, 2, 3 and back to 0; type 2 swaps 0 and 1; type 0 leaves the position
        // as it was.
        EXPECT_EQ(menus_next_engine_position(c.type, c.position), c.next);
    }
}

TEST(MenuRows, TrimAndTiltNeedASteeringUnitWithAnAddress) {
    const struct {
        const char* name;
        LiveRecord source;
        bool available;
        const char* trim;
        const char* tilt;
    } cases[] = {
        {"steering unit at 0x30", address(0x30, true), true, "Trim", "Tilt"},
        {"null address", address(254, true), false, "Trim [N/A]", "Tilt [N/A]"},
        {"never heard", address(0x30, false), false, "Trim [N/A]", "Tilt [N/A]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A valid record is not enough: 254 is valid here and still makes both rows unavailable.
        const bool available = menus_trim_tilt_available(c.source);
        EXPECT_EQ(available, c.available);
        char row[64];
        menus_calibration_row(0, available, row, sizeof row);
        EXPECT_STREQ(row, "Fluid Tanks");
        menus_calibration_row(1, available, row, sizeof row);
        EXPECT_STREQ(row, c.trim);
        menus_calibration_row(2, available, row, sizeof row);
        EXPECT_STREQ(row, c.tilt);
    }
}

TEST(MenuRows, FirmwareLinesWithAndWithoutABoard) {
    FirmwareFacts facts{};
    facts.unit_number = 3141592;
    facts.bootloader = 12;
    facts.kernel = 7;
    facts.rootfs = 20240101;
    facts.io_running = true;
    // The application number is printed first, so 3 and 41 give "M41-B3".
    facts.io_bootloader = 3;
    facts.io_application = 41;
    facts.stack_version = "MQ2K 1.2";
    const struct {
        const char* label;
        const char* value;
    } expected[MENUS_FIRMWARE_LINES] = {
        {"SOFTWARE VER:", "2.70"},
        {"PART NUMBER:", "4827316"},
        {"SERIAL NUMBER:", "3141592"},
        {"SDK VERSION:", "2.40"},
        {"OS VERSION:", "B12-K7-RF20240101"},
        {"I/O VERSION:", "M41-B3"},
        {"MQ2KLib VER:", "MQ2K 1.2"},
    };
    for (int32_t line = 0; line < MENUS_FIRMWARE_LINES; ++line) {
        SCOPED_TRACE(line);
        // Starts as null so that a line that sets no label fails the comparison.
        const char* label = nullptr;
        char value[64];
        menus_firmware_line(facts, line, &label, value, sizeof value);
        EXPECT_STREQ(label, expected[line].label);
        EXPECT_STREQ(value, expected[line].value);
    }

    // The version numbers 3 and 41 stay set, so this shows the running flag deciding the text.
    facts.io_running = false;
    const char* label = nullptr;
    char value[64];
    menus_firmware_line(facts, 5, &label, value, sizeof value);
    EXPECT_STREQ(value, "NOT RUNNING");
}

}  // namespace
