// The panel: framebuffer with three buffers flipped on the vertical blank, and the panel and
// key backlights. Drawing and flipping happen on the main thread only.
#pragma once

#include <cstdint>

constexpr int LCD_BUFFERS = 3;
// The panels' refresh rate, the main loop's pace.
constexpr uint32_t LCD_REFRESH_HZ = 60;

// Opens and maps /dev/fb0, presents buffer 0, sets the drawing size from the platform record
// and restores the stored backlight. Exits the process with status -1 when the panel cannot be
// opened, or cannot be mapped with room for three buffers of the drawing size.
void lcd_open();
// The buffer the compositor writes into during this frame: lcd_width() x lcd_height() pixels,
// rows of lcd_width(). Null before lcd_open.
uint16_t* lcd_back_buffer();
// Waits for the next vertical blank, presents the back buffer and moves on to the next one.
// Failures print a line each frame; the frame still counts as presented.
void lcd_flip();
// Frames presented since start-up (any thread).
uint32_t lcd_frames();
// Shows buffer 0 cleared to black, unmaps and closes; safe to call when never opened, and from
// another thread than the one flipping.
void lcd_close();
// Drawing width and height: the platform's panel size, 0 before lcd_open and on a platform the
// record does not know.
int32_t lcd_width();
int32_t lcd_height();

// The backlights. Reached from the main thread and from the network brightness command on the
// stack's input thread. The writes of one light take turns (os/write_turn.h) and the light
// ends at the newest request; no lock is held while a light is written. A call writes a few
// sysfs attributes (and sleeps 1 ms when the panel light comes on from off), and waits at most
// for one write of the same light already in progress, not at all when a newer request comes
// meanwhile (which then writes in its place).
//
// Panel backlight level kept in the boot environment, 0..10000. Read once and cached; when the
// tool cannot be run the answer is 0 and the next call asks again.
uint32_t lcd_stored_backlight();
// Sets the panel backlight to the stored level (lcd_open does this).
void lcd_restore_backlight();
// Levels 0..255. A level equal to the last one written writes nothing.
void lcd_set_backlight(uint32_t level);
// Does nothing on a platform other than the keypad platform.
void lcd_set_aux_backlight(uint32_t level);
// The same for callers on several threads that keep the wanted level in state of their own (the
// settings record): level (0..255) is asked for once this call's turn to write has come, so the
// light ends at what that state holds last however the calls interleave. level must not call
// into the backlight.
void lcd_set_backlight_from(uint32_t (*level)());
void lcd_set_aux_backlight_from(uint32_t (*level)());

// Brightness steps 0..9 to 8-bit levels (panel and key illumination).
extern const uint8_t LCD_PANEL_STEP_LEVEL[10];
extern const uint8_t LCD_AUX_STEP_LEVEL[10];
