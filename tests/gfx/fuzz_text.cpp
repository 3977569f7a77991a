// Any text in any box, face, size, alignment and spacing: pixels change only on the layer
// named, inside the box and inside what the object records; the width and the alarm-text split
// take the same text. Layout: the box corners (16 bits each), face, size (2 bytes), alignments,
// spacing, opacity, flags, colour (2 bytes), then the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gfx/canvas.h"
#include "gfx/text.h"
#include "tests/gfx/fuzz_drawing_support.h"
#include "ui/texts/alarm_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool fonts = gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT) == 0;
    (void)fonts;
    constexpr size_t kHead = 18;
    if (size < kHead) return 0;
    auto s16 = [&](size_t at) { return static_cast<int16_t>(data[at] | data[at + 1] << 8); };
    gfx_text_box box{};
    box.x0 = s16(0);
    box.y0 = s16(2);
    box.x1 = s16(4);
    box.y1 = s16(6);
    box.face = data[8] % 5;  // one past the last face too
    const uint32_t size_bits = static_cast<uint32_t>(data[9] | data[10] << 8);
    // Mostly panel sizes; now and then anything up to past the largest (slow to render).
    box.size = (size_bits & 0x8000) != 0 ? static_cast<int32_t>(size_bits % 1100)
                                         : static_cast<int32_t>(size_bits % 120);
    box.h_align = data[11] % 3;
    box.v_align = data[12] % 3;
    box.spacing = static_cast<int8_t>(data[13]);
    const int32_t opacity = data[14] % 121;
    box.layer = (data[15] & 1) != 0 ? GFX_LAYER_BACKGROUND : GFX_LAYER_FOREGROUND;
    box.colour = static_cast<uint16_t>(data[16] | data[17] << 8);
    const std::string text(reinterpret_cast<const char*>(data + kHead), size - kHead);

    fuzz_canvas_reset();
    const std::vector<uint16_t> before = fuzz_layers();
    gfx_draw_text(FUZZ_OBJECT, &box, text.c_str(), opacity);
    fuzz_check_drawn(before, box.layer, box.x0, box.y0, box.x1, box.y1);
    volatile int32_t width = gfx_text_width(box.face, box.size, text.c_str(), box.spacing);
    (void)width;
    AlarmFields fields;
    split_alarm_text(text.c_str(), fields);
    return 0;
}
