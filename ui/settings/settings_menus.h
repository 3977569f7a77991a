// The settings menu tree on the menu stack: the root menu, the configuration menu (units, key
// beep, language, engine position) and the trip log menu, and the pages they lead to. Main
// thread only.
#pragma once

// The root menu with the sound monitor; the menu page pushes it when entered with an empty
// stack.
void settings_menus_push_root();

// Registrations with the page manager, in the page order of start-up.
void settings_menus_register();  // the root push of the menu page
void units_page_register();
void calibrations_page_register();
void restore_defaults_page_register();
void firmware_info_page_register();
void language_page_register();
void mode_select_page_register();
