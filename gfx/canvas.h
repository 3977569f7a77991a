// The two canvas layers, their drawing primitives, the drawn-object table and the compositor.
// Pages draw into the layers by object id; once per frame gfx_present composes only the
// rectangles that changed into the framebuffer's back buffer and flips.
//
// Main thread only; nothing here locks. No operation reports an error: coordinates are clamped,
// empty rectangles are skipped, full tables drop the new entry.
#pragma once

#include <cstdint>

// RGB565; on the foreground layer this value marks a transparent pixel.
constexpr uint16_t GFX_TRANSPARENT = 0xFFFF;

// Any layer id other than GFX_LAYER_BACKGROUND selects the foreground.
constexpr int32_t GFX_LAYER_BACKGROUND = 1;
constexpr int32_t GFX_LAYER_FOREGROUND = 2;

constexpr int32_t GFX_MAX_OBJECTS = 2000;
constexpr int32_t GFX_OBJECT_BUCKETS = 1000;
constexpr int32_t GFX_MAX_CHANGES = 18000;  // rectangle nodes shared by the three change lists
constexpr int32_t GFX_CHANGE_LISTS = 3;     // one per framebuffer buffer
constexpr int32_t GFX_FIRST_NEW_OBJECT_ID = 10001;

// Inclusive rectangle.
struct gfx_rect {
    int32_t x0, y0, x1, y1;
};

// Sizes both layers (width x 2 height pixels each, all black), empties the change lists and
// the object table and hides the panel. The width must be even. False when the size is not
// usable or the layers cannot be allocated (every drawing operation is then a no-op).
bool gfx_canvas_init(int32_t width, int32_t height);
// Start-up: sizes the canvas for the panel opened by lcd_open and initialises the change
// tracking.
bool gfx_init();
// Screen size the canvas was made for; 0 before gfx_canvas_init.
int32_t gfx_width();
int32_t gfx_height();
// Row-major pixels of a layer (width x 2 height), for the compositor, tests and tools.
const uint16_t* gfx_layer_pixels(int32_t layer);

// Fills the screen rows of the background, then of the foreground; marks everything changed.
void gfx_clear(uint16_t background_colour, uint16_t foreground_colour);
void gfx_fill_layer(uint16_t colour, int32_t layer);
// Corners in any order. Opacity in percent: 0 draws and records nothing, 1..99 blends,
// 100 and above paints.
void gfx_fill_rect(int32_t object_id, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   uint16_t colour, int32_t opacity, int32_t layer);

// Paints what was shown for the id with the colour (GFX_TRANSPARENT erases it from the
// foreground) and marks it changed; an id without a shown rectangle is a no-op.
void gfx_erase_object(int32_t object_id, uint16_t colour, int32_t layer);
// Adds a rectangle to the id's pending area. Id -1 and new ids in a full table are ignored.
void gfx_object_extend(int32_t object_id, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// 10001, 10002, ...; never -1.
int32_t gfx_new_object_id();
// Forgets every object; the page manager calls it when a full redraw starts.
void gfx_objects_reset();
// The id's shown and pending rectangles; false when the id has no record. An empty rectangle
// has x0 >= gfx_width().
bool gfx_object_rects(int32_t object_id, gfx_rect* shown, gfx_rect* pending);

// Records a changed screen rectangle in all three change lists (clamped to the screen).
void gfx_mark_changed(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Rectangles waiting in change list k (0..2), for tests.
int32_t gfx_changes_pending(int32_t list);
// Index of the change list the next present composes (0..2).
int32_t gfx_change_list_index();

// Bottom panel: the last rows of the screen show the foreground's panel page (rows H..2H-1).
// Rows above H are clamped to H.
void gfx_set_panel_height(uint32_t rows);
uint32_t gfx_panel_height();

// Composes the changed rectangles and the panel into back (width x height pixels), advances
// the change list and commits the objects, without flipping. gfx_present is this on
// lcd_back_buffer() followed by lcd_flip(). A null back composes nothing but still advances.
void gfx_compose(uint16_t* back);
// Once per main-loop turn, after the page frame step. Blocks in the vertical-blank wait.
void gfx_present();
