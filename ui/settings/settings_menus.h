// The settings menu tree on the menu stack: the root menu, the configuration menu (units, key
// beep, language, engine position) and the trip log menu, and the pages they lead to. Main
// thread only.
#pragma once

#include "ui/page.h"

// The root menu with the sound monitor; the menu page pushes it when entered with an empty
// stack.
void settings_menus_push_root();

// Gives the menu page its root push; start-up calls it before the pages are registered.
void settings_menus_register();

// The pages the settings menus lead to, as records for the start-up table.
extern const page_record units_page;
extern const page_record calibrations_page;
extern const page_record restore_defaults_page;
extern const page_record firmware_info_page;
extern const page_record language_page;
extern const page_record mode_select_page;
