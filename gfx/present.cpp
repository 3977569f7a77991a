// The compositor's link to the framebuffer module.
#include "display/lcd.h"
#include "gfx/canvas.h"

bool gfx_init() {
    return gfx_canvas_init(lcd_width(), lcd_height());
}

void gfx_present() {
    gfx_compose(lcd_back_buffer());
    lcd_flip();
}
