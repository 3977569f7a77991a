// Layout and input mapping of the simulator's window, apart from SDL so that it can be tested:
// the panel at an integer scale with the five front keys drawn under it (none on the touch
// platform's 800 x 480 panel), and beside it a column with the alarm outputs: the buzzer and
// output 2 of the I/O board.
#pragma once

#include <cstdint>
#include <string>

struct ViewRect {
    int32_t x, y, w, h;
};

struct ViewLayout {
    int32_t scale;
    int32_t panel_w, panel_h;  // panel pixels
    int32_t keys;              // 5, or 0 on the touch platform
    int32_t window_w, window_h;
    ViewRect key[5];
    ViewRect buzzer, output2;  // lamps in the column right of the panel
    ViewRect stopped;          // the band across the panel that says the display has stopped
};

// The window for a panel of width x height at scale (clamped to 1..8).
ViewLayout view_layout(int32_t panel_width, int32_t panel_height, int32_t scale);
// Front key 1..5 under window point (x, y), or 0.
int32_t view_key_at(const ViewLayout& layout, int32_t x, int32_t y);
// Front key 1..5 for a keyboard key: the digits 1..5 and F1..F5 (SDL key codes), or 0.
int32_t view_key_for_keycode(int32_t keycode);
// The key that saves the panel as a PNG: F12, or S.
bool view_is_shot_key(int32_t keycode);

// The largest scale whose window fits a 1366 x 768 screen with room for a title bar and the
// desktop's own panel: 2 for the 320 x 240 panel, 1 for the 800 x 480 one.
int32_t view_default_scale(int32_t panel_width, int32_t panel_height);
// The window's title: the root, the product whose panel it shows, and whether the display has
// stopped (the window then shows its last picture).
std::string view_title(const std::string& root, uint32_t product, bool stopped);
