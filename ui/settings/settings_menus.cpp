/*
 * Builds the settings menus from pairs of functions: a push function puts a frame with a fixed
 * item count on the menu stack, and its fill function writes the title, labels, values and select
 * handlers. Handlers open a page, push a deeper menu, or change a setting and refresh their own
 * row. No state is kept here: rows are read back from the settings and the engine type on each
 * fill.
 */
#include "ui/settings/settings_menus.h"

#include <cstdint>

#include "n2k/n2k.h"
#include "storage/settings.h"
#include "ui/faults/fault_display.h"
#include "ui/page.h"
#include "ui/settings/menu_page.h"
#include "ui/settings/menu_rows.h"
#include "ui/texts/texts.h"
#include "ui/widgets/menu.h"

namespace {

// Must match the slots fill_configuration writes, 0 to 3, with key beep in 1 and the engine row in
// 3.
constexpr int32_t kConfigurationItems = 4;
constexpr int32_t kTripLogItems = 2;
constexpr int32_t kKeyBeepItem = 1;
constexpr int32_t kEngineItem = 3;

const char* menu(int32_t id) {
    return localized_text(TextTable::menu, id);
}

void show_calibrations() {
    page_show(PAGE_CALIBRATIONS);
}
void show_restore_defaults() {
    page_show(PAGE_RESTORE_DEFAULTS);
}
void show_firmware_info() {
    page_show(PAGE_FIRMWARE_INFO);
}
void show_units() {
    page_show(PAGE_UNITS);
}
void show_language() {
    page_show(PAGE_LANGUAGE);
}

void reset_trip_1() {
    settings_reset_trip(1);
}
void reset_trip_2() {
    settings_reset_trip(2);
}
void fill_trip_log() {
    menu_set_title(menu(72));
    menu_set_item(0, menu(79), nullptr, reset_trip_1);
    menu_set_item(1, menu(80), nullptr, reset_trip_2);
}
void push_trip_log() {
    menu_push(kTripLogItems, fill_trip_log);
}

// Declared ahead because the row setters hand out these handlers, and the handlers call the row
// setters again.
void toggle_key_beep();
void step_engine_position();

void set_key_beep_item() {
    // The stored flag means "off", so 0 shows text 50 and any other value text 49.
    menu_set_item(kKeyBeepItem, menu(7), menu(settings_key_beep_off() == 0 ? 50 : 49),
                  toggle_key_beep);
}

void set_engine_item() {
    const uint8_t type = n2k_engine_system_type();
    char label[MENU_TEXT_BYTES], value[MENU_TEXT_BYTES];
    menus_engine_row(type, settings_engine_position(), label, value, sizeof label);
    // A row without a label offers nothing; its select only redraws and claims again.
    menu_set_item(kEngineItem, label, value, step_engine_position);
}

void toggle_key_beep() {
    settings_toggle_key_beep_off();
    set_key_beep_item();
    page_request_redraw();
}

void step_engine_position() {
    const uint8_t type = n2k_engine_system_type();
    const uint8_t position = settings_engine_position();
    const uint8_t next = menus_next_engine_position(type, position);
    // Nothing is stored while the type is 0 or when the step leads back to the same position. The
    // store comes before set_engine_item, which reads the position again for the row's value.
    if (type != 0 && next != position) settings_set_engine_position(next);
    set_engine_item();
    page_request_redraw();
    n2k_reclaim();  // the display's address follows its position: 128 + position
}

void fill_configuration() {
    menu_set_title(menu(28));
    menu_set_item(0, menu(26), nullptr, show_units);
    set_key_beep_item();
    menu_set_item(2, menu(2), nullptr, show_language);
    set_engine_item();
}
void push_configuration() {
    menu_push(kConfigurationItems, fill_configuration);
}

// The tree is laid out when the root is pushed: a position changed meanwhile shows in the root
// the next time the menu is opened, so a refill keeps the frame's item count.
void fill_root() {
    const MenuFrame* root = menu_top();
    // The frame's own count decides, not the current position. With the trip log the last two
    // items land in slots 3 and 4, without it in 2 and 3.
    const bool trip_log = root != nullptr && root->count == menus_root_item_count(0);
    int32_t i = 0;
    menu_set_title(menu(3));
    menu_set_item(i++, menu(32), nullptr, push_configuration);
    menu_set_item(i++, menu(33), nullptr, show_calibrations);
    if (trip_log) menu_set_item(i++, menu(72), nullptr, push_trip_log);
    menu_set_item(i++, menu(8), nullptr, show_restore_defaults);
    menu_set_item(i, menu(27), nullptr, show_firmware_info);
}

}  // namespace

void settings_menus_push_root() {
    menu_push(menus_root_item_count(settings_engine_position()), fill_root);
    fault_add_sound_monitor();
}

void settings_menus_register() {
    menu_page_set_root(settings_menus_push_root);
}
