// The frame every settings page draws first: light grey page, dark blue title bar with its
// grey rule and the title centred in gold. Main thread only.
#pragma once

#include <cstdint>

constexpr uint16_t UI_SETTINGS_BACKGROUND = 0xD69A;
constexpr uint16_t UI_TITLE_BAR = 0x0128;
constexpr uint16_t UI_TITLE_RULE = 0x8410;
constexpr uint16_t UI_TITLE_TEXT = 0xE5E4;

// Clears both layers and draws the frame; a null title draws none. Leaves the text style set
// to the title's.
void settings_frame_draw(const char* title);
// The title's text style, for a page that draws its title itself (centred at W / 2 and
// layout_px(4)).
void settings_frame_title_style();
