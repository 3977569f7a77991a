// The menu page (PAGE_SETTINGS_MENU): the top frame of the menu stack in the settings page
// frame, keys up, select, down and back. Main thread only.
#pragma once

#include "ui/page.h"

// Pushes the root menu onto an empty stack when the page is entered; the settings menus set
// it at registration. Without one, an empty stack leaves the page again at once.
using MenuRootPush = void (*)();
void menu_page_set_root(MenuRootPush push_root);

void menu_page_enter();
void menu_page_draw();
// Writes the settings record out if it changed.
void menu_page_exit();

// The page's record for the start-up table.
extern const page_record menu_page;
