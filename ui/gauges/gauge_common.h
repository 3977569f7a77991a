// What the eight gauge pages share: their geometry, grids, keys, captions, value drawing, page
// markers and the gear indicator. Each page is a GaugePage record: its keys and its caption and
// value functions; gauge_draw and gauge_update run the common steps around them, and
// gauge_page_record makes it a page record for the start-up table. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/canvas.h"
#include "live/live.h"
#include "ui/page.h"
#include "ui/widgets/key_bar.h"

// W x H the panel, Hc the content height above the key bar, He Hc rounded down to even.
struct GaugeGeometry {
    int32_t W, H, Hc, He;
};
GaugeGeometry gauge_geometry();

// Pages place their captions and values in the layout of the grid images, 320 x 216 above the
// key bar, whatever the panel: gauge_caption, gauge_value and gauge_label carry positions and
// text sizes over to the panel (positions in proportion, sizes with the content height). On
// the 320 x 240 panel this is the identity.
GaugeGeometry gauge_layout();
int32_t gauge_panel_x(int32_t layout_x);
int32_t gauge_panel_y(int32_t layout_y);
int32_t gauge_panel_size(int32_t layout_size);
// The layout x that lies `offset` left of layout x `anchor` on the panel, the offset growing as
// text does: for a caption that keeps a text-sized distance from the one beside it ("DEG" before
// the temperature unit) rather than a share of the panel's width.
int32_t gauge_beside_x(int32_t anchor, int32_t offset);

enum class GaugeGrid { g1, g2, g3, g4, g5 };

// A cell of a grid in the 320 x 216 layout of the grid images (inclusive), scaled to the
// panel's content area by gauge_cell.
struct GaugeCell {
    int16_t x0, y0, x1, y1;
};
gfx_rect gauge_cell(GaugeCell cell);

// Cells of the grids.
constexpr GaugeCell kCellG1TopLeft = {2, 2, 190, 106};
constexpr GaugeCell kCellG1BottomLeft = {2, 110, 190, 213};
constexpr GaugeCell kCellG1TopRight = {194, 2, 317, 106};
constexpr GaugeCell kCellG1BottomRight = {194, 110, 317, 213};
constexpr GaugeCell kCellG2Right[3] = {
    {194, 2, 317, 70}, {194, 74, 317, 142}, {194, 146, 317, 213}};
constexpr GaugeCell kCellG3Left[3] = {{2, 2, 158, 70}, {2, 74, 158, 142}, {2, 146, 158, 213}};
constexpr GaugeCell kCellG3Right[3] = {
    {162, 2, 317, 70}, {162, 74, 317, 142}, {162, 146, 317, 213}};
constexpr GaugeCell kCellG4Column[4] = {
    {2, 2, 78, 213}, {82, 2, 159, 213}, {163, 2, 241, 213}, {245, 2, 317, 213}};
constexpr GaugeCell kCellG5Top = {2, 2, 317, 52};
constexpr GaugeCell kCellG5Left[3] = {{2, 56, 158, 106}, {2, 110, 158, 160}, {2, 164, 158, 213}};
constexpr GaugeCell kCellG5Right[3] = {
    {162, 56, 317, 106}, {162, 110, 317, 160}, {162, 164, 317, 213}};

// Written with designated initialisers; a field left out is null or false.
struct GaugePage {
    int32_t id = 0;
    GaugeGrid grid = GaugeGrid::g1;
    KeyHandler key2 = nullptr;  // boat image
    KeyHandler key3 = nullptr;  // home image
    KeyHandler key4 = nullptr;  // engine image, or bell image when bell_on_key4
    bool bell_on_key4 = false;
    void (*captions)() = nullptr;  // on the background layer, once per full draw
    void (*values)() = nullptr;    // on the foreground layer, every frame
    // The page number digit over key 3 (home pages) or key 2 (boat pages); 0 for none.
    int32_t (*marker)() = nullptr;
    bool home_chain = false;
};

// The whole page: keys, cleared layers, grid, captions, then gauge_draw_shared.
void gauge_draw(const GaugePage& page);
// Every frame: key 1's throttle image, the values, the page marker.
void gauge_update(const GaugePage& page);
// Nothing: a gauge page leaves nothing behind.
void gauge_leave();

// The page record of gauge page P: its draw and update are gauge_draw and gauge_update of P.
// P's id must be one of kGaugePageIds, so that the start page and the tour know the page.
template <const GaugePage& P>
constexpr page_record gauge_page_record() {
    static_assert(page_is_gauge(P.id), "a gauge page's id is one of kGaugePageIds");
    return {
        .id = P.id,
        .on_draw = [] { gauge_draw(P); },
        .on_update = [] { gauge_update(P); },
        .on_exit = gauge_leave,
    };
}

// The last step of every gauge page's full draw.
void gauge_draw_shared(int32_t page_id);

// Shows page Id (a key release action); nothing when Id is not registered.
template <int32_t Id>
void gauge_show() {
    page_show(Id);
}

// The engine this display stands for.
int32_t gauge_engine();

// Captions: face 3, black, on the background layer. A max_width above 0 sets a caption that
// would be wider in a smaller size (down to 60 %).
void gauge_caption(int32_t x, int32_t y, int32_t size, int32_t align, const char* text,
                   int32_t max_width = 0);
// The size gauge_caption sets text in for a max_width (0: the size as given).
int32_t gauge_caption_size(int32_t size, const char* text, int32_t max_width);
// unit_label of label (null: "") in category, right-aligned.
void gauge_unit_caption(int32_t x, int32_t y, int32_t size, const char* label, int32_t category,
                        int32_t max_width = 0);
// A menu text, right-aligned.
void gauge_menu_caption(int32_t x, int32_t y, int32_t size, int32_t menu_text,
                        int32_t max_width = 0);
// Width of face-3 text as the captions and values set it, in layout pixels at a layout size.
int32_t gauge_text_width(int32_t size, const char* text);

// Face-3 text on the foreground layer as (part of) drawn object object_id, in layout terms.
void gauge_label(int32_t object_id, int32_t x, int32_t y, int32_t size, int32_t align,
                 const char* text, uint16_t colour);
// A value as drawn object object_id on the foreground layer, erased first. Text that would
// reach onto the cell's rules is set smaller, down to three quarters of its size, and beyond
// that drawn as "---", so nothing lands in a neighbouring cell.
void gauge_value(int32_t object_id, GaugeCell cell, int32_t x, int32_t y, int32_t size,
                 int32_t align, const char* text);
// A live record read, converted and formatted ("---" when not valid) and drawn as above.
void gauge_value_live(int32_t object_id, GaugeCell cell, int32_t x, int32_t y, int32_t size,
                      int32_t align, int32_t live_id, int32_t instance, const char* format);
// The record as read and converted for display.
LiveRecord gauge_read(int32_t live_id, int32_t instance);

// Speed, engine speed and the gear indicator of the three home pages.
void gauge_draw_speeds();
void gauge_draw_gear();

// Drawn objects of the gauge pages.
enum GaugeObject : int32_t {
    GAUGE_OBJECT_SPEED = 2100,
    GAUGE_OBJECT_ENGINE_SPEED,
    GAUGE_OBJECT_GEAR_1,
    GAUGE_OBJECT_GEAR_2,
    GAUGE_OBJECT_GEAR_3,
    GAUGE_OBJECT_VALUE_1,  // page values, in the order each page lists them
    GAUGE_OBJECT_VALUE_2,
    GAUGE_OBJECT_VALUE_3,
    GAUGE_OBJECT_VALUE_4,
    GAUGE_OBJECT_VALUE_5,
    GAUGE_OBJECT_VALUE_6,
    GAUGE_OBJECT_VALUE_7,
    GAUGE_OBJECT_VALUE_8,
    GAUGE_OBJECT_MARKER,
};
