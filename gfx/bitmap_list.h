// The bitmaps shipped with the program, one row each: symbol name, width, height, source
// under assets/, stylesheet under assets/ ("" for none), how white is kept, and the backdrop:
// the RGB565 colour the bitmap is drawn on, with which the build mixes the edge pixels that
// the artwork covers only in part (the bitmaps have no alpha channel).
//
// Included with GFX_BITMAP defined: by gfx/bitmaps.h to declare the symbols, and by the build
// tool that rasterises the sources and writes the data. WHITE_CELLS keeps pure white as
// 0xFFFF (the transparent value, which the gauge grids copy onto the background layer as
// their white cells); KEEP_WHITE turns opaque white into 0xFFFE so that only what the artwork
// leaves clear becomes transparent.
//
// Backdrops: 0xFFFF the white cells of the gauge grids (tank frames, symbols and the
// brightness panel are drawn over them); 0x0000 the key bar, which is filled black under the
// key images; 0xD69A the settings page background; 0x18E6 the dark slot of the tank frames,
// on which the fills are drawn. Opaque artwork (backgrounds) gives the backdrop no say.
//
// The touch panel's set (800 x 480) follows the keypad panel's: GFX_BITMAP_TOUCH rows, each
// naming the keypad panel's bitmap it stands for there (gfx_panel_image picks it), and how
// the source fills its size. FIT_SCALE rasterises the source at the size given. FIT_KEY makes a
// key image that fills its slot as on the keypad panel without its symbol growing wider than
// tall: the key's body (the source's classes ground, key and shine) stretched to the size
// given, and its symbol (the rest) at the height given, its own proportions kept, in the middle.
//
// No include guard: each includer defines GFX_BITMAP for its own purpose, and GFX_BITMAP_TOUCH
// when it wants the touch panel's set.
#ifndef GFX_BITMAP_TOUCH
#define GFX_BITMAP_TOUCH(name, of, w, h, source, style, white, backdrop, fit)
#define GFX_BITMAP_TOUCH_UNSET
#endif

// Page backgrounds (320 x 216 content area, 320 x 240 whole screen).
GFX_BITMAP(gfx_img_grid_g1, 320, 216, "grids/g1.svg", "", WHITE_CELLS, 0xFFFF)
GFX_BITMAP(gfx_img_grid_g2, 320, 216, "grids/g2.svg", "", WHITE_CELLS, 0xFFFF)
GFX_BITMAP(gfx_img_grid_g3, 320, 216, "grids/g3.svg", "", WHITE_CELLS, 0xFFFF)
GFX_BITMAP(gfx_img_grid_g4, 320, 216, "grids/g4.svg", "", WHITE_CELLS, 0xFFFF)
GFX_BITMAP(gfx_img_grid_g5, 320, 216, "grids/g5.svg", "", WHITE_CELLS, 0xFFFF)
GFX_BITMAP(gfx_img_bg_trim, 320, 216, "backgrounds/trim.svg", "", KEEP_WHITE, 0xD69A)
GFX_BITMAP(gfx_img_bg_tilt, 320, 216, "backgrounds/tilt.svg", "", KEEP_WHITE, 0xD69A)
GFX_BITMAP(gfx_img_bg_tank, 320, 216, "backgrounds/tank.svg", "", KEEP_WHITE, 0xD69A)
GFX_BITMAP(gfx_img_bg_no_data, 320, 216, "backgrounds/no_data.svg", "", KEEP_WHITE, 0xD69A)
GFX_BITMAP(gfx_img_bg_splash, 320, 240, "backgrounds/splash.svg", "", KEEP_WHITE, 0x0000)

// Soft-key labels, 64 x 25: normal (light) and pressed (dark, yellow symbol) of each symbol.
#define GFX_KEY_BITMAPS(name, file)                                                                \
    GFX_BITMAP(gfx_img_key_##name, 64, 25, "keys/" file, "keys/normal.css", KEEP_WHITE, 0x0000)    \
    GFX_BITMAP(gfx_img_key_##name##_pressed, 64, 25, "keys/" file, "keys/pressed.css", KEEP_WHITE, \
               0x0000)
GFX_KEY_BITMAPS(up, "up.svg")
GFX_KEY_BITMAPS(down, "down.svg")
GFX_KEY_BITMAPS(left, "left.svg")
GFX_KEY_BITMAPS(right, "right.svg")
GFX_KEY_BITMAPS(back, "back.svg")
GFX_KEY_BITMAPS(ok, "ok.svg")
GFX_KEY_BITMAPS(close, "close.svg")
GFX_KEY_BITMAPS(plus, "plus.svg")
GFX_KEY_BITMAPS(minus, "minus.svg")
GFX_KEY_BITMAPS(dim, "dim.svg")
GFX_KEY_BITMAPS(brighten, "brighten.svg")
GFX_KEY_BITMAPS(brightness, "brightness.svg")
GFX_KEY_BITMAPS(home, "home.svg")
GFX_KEY_BITMAPS(boat, "boat.svg")
GFX_KEY_BITMAPS(engine, "engine.svg")
GFX_KEY_BITMAPS(bell, "bell.svg")
GFX_KEY_BITMAPS(bell_off, "bell_off.svg")
GFX_KEY_BITMAPS(hand, "hand.svg")
GFX_KEY_BITMAPS(foot, "foot.svg")
GFX_KEY_BITMAPS(blank, "blank.svg")
#undef GFX_KEY_BITMAPS
// The engine key and the bell key while faults are active: the bell in the faults' colour.
#define GFX_ALARM_KEY_BITMAPS(name, file, colour)                                                  \
    GFX_BITMAP(gfx_img_key_##name##_##colour, 64, 25, "keys/" file, "keys/normal_" #colour ".css", \
               KEEP_WHITE, 0x0000)                                                                 \
    GFX_BITMAP(gfx_img_key_##name##_##colour##_pressed, 64, 25, "keys/" file,                      \
               "keys/pressed_" #colour ".css", KEEP_WHITE, 0x0000)
GFX_ALARM_KEY_BITMAPS(engine_alarm, "engine_alarm.svg", red)
GFX_ALARM_KEY_BITMAPS(engine_alarm, "engine_alarm.svg", amber)
GFX_ALARM_KEY_BITMAPS(bell_alarm, "bell_alarm.svg", red)
GFX_ALARM_KEY_BITMAPS(bell_alarm, "bell_alarm.svg", amber)
#undef GFX_ALARM_KEY_BITMAPS

// Symbols.
GFX_BITMAP(gfx_img_sym_alarm, 64, 48, "symbols/alarm.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_sym_warning, 64, 48, "symbols/warning.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_sym_engine, 64, 48, "symbols/engine.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_sym_trim, 64, 48, "symbols/trim.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_sym_tank, 64, 48, "symbols/tank.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_sym_drop, 24, 24, "symbols/drop.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_sym_pump, 24, 24, "symbols/pump.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_sym_check, 24, 24, "symbols/check.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_sym_cross, 24, 24, "symbols/cross.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_sym_caution, 24, 24, "symbols/caution.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_sym_arrow_up, 24, 24, "symbols/arrow_up.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_sym_arrow_down, 24, 24, "symbols/arrow_down.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_sym_service, 40, 40, "symbols/service.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_sym_bell_small, 20, 20, "symbols/bell_small.svg", "", KEEP_WHITE, 0xFFFF)

// Bar gauges: tank frames (the fill slot is x 4..22, y 23..146), fills, trim bars.
GFX_BITMAP(gfx_img_tank_fuel, 27, 151, "bars/tank_fuel.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_tank_oil, 27, 151, "bars/tank_oil.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_tank_water, 27, 151, "bars/tank_water.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_tank_waste, 27, 151, "bars/tank_waste.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_tank_livewell, 27, 151, "bars/tank_livewell.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_tank_plain, 27, 151, "bars/tank_plain.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_fill_amber, 19, 124, "bars/fill_amber.svg", "", KEEP_WHITE, 0x18E6)
GFX_BITMAP(gfx_img_fill_red, 19, 124, "bars/fill_red.svg", "", KEEP_WHITE, 0x18E6)
GFX_BITMAP(gfx_img_trim_frame, 17, 95, "bars/trim_frame.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_trim_fill, 17, 95, "bars/trim_fill.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_tilt_fill, 17, 95, "bars/tilt_fill.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_fill_small, 11, 77, "bars/fill_small.svg", "", KEEP_WHITE, 0xFFFF)

// Brightness scale background (sun and a dark slot for the level bar) and other marks.
GFX_BITMAP(gfx_img_brightness_panel, 300, 50, "marks/brightness_panel.svg", "", KEEP_WHITE, 0xFFFF)
GFX_BITMAP(gfx_img_progress_frame, 152, 26, "marks/progress_frame.svg", "", KEEP_WHITE, 0xD69A)
GFX_BITMAP(gfx_img_progress_fill, 142, 18, "marks/progress_fill.svg", "", KEEP_WHITE, 0xD69A)
GFX_BITMAP(gfx_img_progress_mark, 9, 18, "marks/progress_mark.svg", "", KEEP_WHITE, 0xD69A)

// The touch panel's set: what a page draws at a size tied to the panel, at twice the keypad
// panel's size (the panel is twice as tall; its key bar is 48 rows and its slots 160 pixels).
// Key images fill their 160 x 48 slot as the keypad's fill their 64 x 24 one.
#define GFX_KEY_BITMAPS_TOUCH(name, file)                                                       \
    GFX_BITMAP_TOUCH(gfx_img_key_##name##_touch, gfx_img_key_##name, 160, 50, "keys/" file,     \
                     "keys/normal.css", KEEP_WHITE, 0x0000, FIT_KEY)                            \
    GFX_BITMAP_TOUCH(gfx_img_key_##name##_pressed_touch, gfx_img_key_##name##_pressed, 160, 50, \
                     "keys/" file, "keys/pressed.css", KEEP_WHITE, 0x0000, FIT_KEY)
GFX_KEY_BITMAPS_TOUCH(up, "up.svg")
GFX_KEY_BITMAPS_TOUCH(down, "down.svg")
GFX_KEY_BITMAPS_TOUCH(left, "left.svg")
GFX_KEY_BITMAPS_TOUCH(right, "right.svg")
GFX_KEY_BITMAPS_TOUCH(back, "back.svg")
GFX_KEY_BITMAPS_TOUCH(ok, "ok.svg")
GFX_KEY_BITMAPS_TOUCH(close, "close.svg")
GFX_KEY_BITMAPS_TOUCH(plus, "plus.svg")
GFX_KEY_BITMAPS_TOUCH(minus, "minus.svg")
GFX_KEY_BITMAPS_TOUCH(dim, "dim.svg")
GFX_KEY_BITMAPS_TOUCH(brighten, "brighten.svg")
GFX_KEY_BITMAPS_TOUCH(brightness, "brightness.svg")
GFX_KEY_BITMAPS_TOUCH(home, "home.svg")
GFX_KEY_BITMAPS_TOUCH(boat, "boat.svg")
GFX_KEY_BITMAPS_TOUCH(engine, "engine.svg")
GFX_KEY_BITMAPS_TOUCH(bell, "bell.svg")
GFX_KEY_BITMAPS_TOUCH(bell_off, "bell_off.svg")
GFX_KEY_BITMAPS_TOUCH(hand, "hand.svg")
GFX_KEY_BITMAPS_TOUCH(foot, "foot.svg")
GFX_KEY_BITMAPS_TOUCH(blank, "blank.svg")
#undef GFX_KEY_BITMAPS_TOUCH
#define GFX_ALARM_KEY_BITMAPS_TOUCH(name, file, colour)                                            \
    GFX_BITMAP_TOUCH(gfx_img_key_##name##_##colour##_touch, gfx_img_key_##name##_##colour, 160,    \
                     50, "keys/" file, "keys/normal_" #colour ".css", KEEP_WHITE, 0x0000, FIT_KEY) \
    GFX_BITMAP_TOUCH(gfx_img_key_##name##_##colour##_pressed_touch,                                \
                     gfx_img_key_##name##_##colour##_pressed, 160, 50, "keys/" file,               \
                     "keys/pressed_" #colour ".css", KEEP_WHITE, 0x0000, FIT_KEY)
GFX_ALARM_KEY_BITMAPS_TOUCH(engine_alarm, "engine_alarm.svg", red)
GFX_ALARM_KEY_BITMAPS_TOUCH(engine_alarm, "engine_alarm.svg", amber)
GFX_ALARM_KEY_BITMAPS_TOUCH(bell_alarm, "bell_alarm.svg", red)
GFX_ALARM_KEY_BITMAPS_TOUCH(bell_alarm, "bell_alarm.svg", amber)
#undef GFX_ALARM_KEY_BITMAPS_TOUCH

// Tank frames (the fill slot x 8..45, y 46..293) and their fills, the tank columns' bars.
GFX_BITMAP_TOUCH(gfx_img_tank_fuel_touch, gfx_img_tank_fuel, 54, 302, "bars/tank_fuel.svg", "",
                 KEEP_WHITE, 0xFFFF, FIT_SCALE)
GFX_BITMAP_TOUCH(gfx_img_tank_oil_touch, gfx_img_tank_oil, 54, 302, "bars/tank_oil.svg", "",
                 KEEP_WHITE, 0xFFFF, FIT_SCALE)
GFX_BITMAP_TOUCH(gfx_img_tank_water_touch, gfx_img_tank_water, 54, 302, "bars/tank_water.svg", "",
                 KEEP_WHITE, 0xFFFF, FIT_SCALE)
GFX_BITMAP_TOUCH(gfx_img_tank_waste_touch, gfx_img_tank_waste, 54, 302, "bars/tank_waste.svg", "",
                 KEEP_WHITE, 0xFFFF, FIT_SCALE)
GFX_BITMAP_TOUCH(gfx_img_tank_livewell_touch, gfx_img_tank_livewell, 54, 302,
                 "bars/tank_livewell.svg", "", KEEP_WHITE, 0xFFFF, FIT_SCALE)
GFX_BITMAP_TOUCH(gfx_img_tank_plain_touch, gfx_img_tank_plain, 54, 302, "bars/tank_plain.svg", "",
                 KEEP_WHITE, 0xFFFF, FIT_SCALE)
GFX_BITMAP_TOUCH(gfx_img_fill_amber_touch, gfx_img_fill_amber, 38, 248, "bars/fill_amber.svg", "",
                 KEEP_WHITE, 0x18E6, FIT_SCALE)
GFX_BITMAP_TOUCH(gfx_img_fill_red_touch, gfx_img_fill_red, 38, 248, "bars/fill_red.svg", "",
                 KEEP_WHITE, 0x18E6, FIT_SCALE)

// The brightness overlay's panel.
GFX_BITMAP_TOUCH(gfx_img_brightness_panel_touch, gfx_img_brightness_panel, 600, 100,
                 "marks/brightness_panel.svg", "", KEEP_WHITE, 0xFFFF, FIT_SCALE)

#ifdef GFX_BITMAP_TOUCH_UNSET
#undef GFX_BITMAP_TOUCH
#undef GFX_BITMAP_TOUCH_UNSET
#endif
