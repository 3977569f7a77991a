// The key bar: the five front keys mapped to the current page's actions, and one key image per
// key in the band under the page. Keys are numbered 1..5 from the left; key n is bit n - 1 of
// the key mask. Main thread only: the bar runs as a frame-start hook of the page manager.
#pragma once

#include <cstdint>

#include "gfx/image.h"

using KeyHandler = void (*)();
using KeyBeep = void (*)(uint32_t ms);

constexpr int32_t KEY_BAR_KEYS = 5;
constexpr int32_t KEY_BAR_HEIGHT = 24;
constexpr uint32_t KEY_BEEP_MS = 100;

enum KeyState : int32_t {
    KEY_IDLE = 0,
    KEY_PRESSED = 1,
    KEY_HELD = 2,
};

// Start-up, after the page manager: registers the bar's frame step (frame start), the swallow
// flag on every page entry and the clearing of the bar before every full page draw.
void key_bar_init();

// Key states are kept; images, handlers, hold delays and repeat periods are cleared.
void key_bar_clear();
// Numbers outside 1..5 are ignored by these. Null images draw nothing.
void key_bar_set_images(int32_t key, const gfx_image* normal, const gfx_image* pressed);
void key_bar_on_release(int32_t key, KeyHandler handler);
// Hold delay 0: no hold action. Repeat period 0: the hold action fires once per press.
void key_bar_on_hold(int32_t key, KeyHandler handler, uint32_t hold_ms, uint32_t repeat_ms);
// Shows the bar at the bottom of the panel, height rows of the keypad panel high (pages pass 24):
// on the touch panel, whose key images are twice as tall, the bar is too.
void key_bar_enable(int32_t height);
void key_bar_disable();
void key_bar_mark_dirty();

// The frame-start hook: key_bar_step with the front keys (or the keys a finger holds on the
// touch platform) and the millisecond clock.
void key_bar_frame();
// One step of the key state machine at time now_ms with the given key mask; draws the key
// images when the mask changed or the bar is dirty.
void key_bar_step(uint32_t mask, uint32_t now_ms);
// Set on every page entry: the key that changed the page does nothing on the new page until
// every key is released.
void key_bar_swallow();
bool key_bar_swallowing();
int32_t key_bar_state(int32_t key);
bool key_bar_enabled();
uint32_t key_bar_mask();
// Rows the key bar of pages takes at the bottom of this panel (24, or 48 on the touch panel):
// what page layouts leave clear.
int32_t key_bar_rows();
// Left edge of key n's image in the band: its fifth of the width, the image centred in it on a
// panel wider than five images. The touch panel's images fill their fifth.
int32_t key_bar_image_x(int32_t key);
// Where point (x, y) of a key's 64 x 25 artwork lies on this panel in key n's image: the
// position of something drawn over the key, such as the page marker. y counts from the top of
// the bar's band (row H of the foreground layer).
int32_t key_bar_art_x(int32_t key, int32_t x);
int32_t key_bar_art_y(int32_t y);
// The sound of a key press, buzzer_beep unless replaced (tests); null restores it.
void key_bar_set_beep(KeyBeep beep);
