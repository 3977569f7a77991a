// The panel: framebuffer with three buffers flipped on the vertical blank, and the panel and
// key backlights. Drawing and flipping happen on the main thread only.
#pragma once

#include <cstdint>

// Opens and maps /dev/fb0, presents buffer 0, sets the drawing size from the platform record,
// restores the stored backlight and opens the touch driver where there is one. Exits the
// process with status -1 when the panel cannot be opened or mapped.
void lcd_open();
// The buffer the compositor writes into during this frame.
uint16_t* lcd_back_buffer();
// Waits for the next vertical blank and presents the back buffer.
void lcd_flip();
// Shows buffer 0 cleared to black, unmaps and closes; safe to call when never opened.
void lcd_close();
// Drawing width and height (the platform's panel size), 0 before lcd_open.
int32_t lcd_width();
int32_t lcd_height();
// Panel backlight level kept in the boot environment, 0..10000.
uint32_t lcd_stored_backlight();
// Levels 0..255. Callers on different threads must not overlap these calls.
void lcd_set_backlight(uint32_t level);
void lcd_set_aux_backlight(uint32_t level);

// Brightness steps 0..9 to 8-bit levels (panel and key illumination).
extern const uint8_t LCD_PANEL_STEP_LEVEL[10];
extern const uint8_t LCD_AUX_STEP_LEVEL[10];
