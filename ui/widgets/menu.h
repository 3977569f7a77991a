// The menu stack: up to 20 menu frames, the top one shown by the menu page. It lives across
// page changes and empties only through menu_back. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t MENU_STACK_DEPTH = 20;
constexpr int32_t MENU_MAX_ITEMS = 20;
constexpr int32_t MENU_TEXT_BYTES = 256;  // 255 bytes and the terminator
constexpr int32_t MENU_VISIBLE_ROWS = 6;

using MenuHandler = void (*)();
// (Re)writes the top frame's title and items with menu_set_title and menu_set_item.
using MenuFill = void (*)();

struct MenuItem {
    char text[MENU_TEXT_BYTES];
    char value[MENU_TEXT_BYTES];
    MenuHandler handler;
};

struct MenuFrame {
    int32_t count;  // 0..20
    char title[MENU_TEXT_BYTES];
    MenuItem items[MENU_MAX_ITEMS];
    int32_t selected;
    int32_t first_visible;
    int32_t highlight_row;  // 0..5
    int32_t list_top;
    MenuFill fill;
};

// Refused (false) when 20 frames are on the stack. Otherwise clears the new top frame, stores
// the count (cut to 20) and the fill callback, computes the list top, calls the fill and
// requests a redraw.
bool menu_push(int32_t count, MenuFill fill);
// Copies up to 255 bytes; null leaves the title.
void menu_set_title(const char* text);
// Ignored when index >= count; null texts store "". Requests a redraw.
void menu_set_item(int32_t index, const char* text, const char* value, MenuHandler handler);
void menu_next();
void menu_prev();
// Pops the top frame; an emptied stack leaves the menu page (page_back), otherwise the new top
// frame is filled again.
void menu_back();
// The selected item's handler, if any.
void menu_select();
// Recomputes the top frame's list top and calls its fill (after a language change).
void menu_refresh();

// -1 when empty.
int32_t menu_depth();
// The top frame, null when the stack is empty.
const MenuFrame* menu_top();
// Empties the stack without leaving any page.
void menu_reset();
