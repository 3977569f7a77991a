// Any bitmap (a header with a size of up to 32 x 32 and its pixels) drawn in part at any place,
// opacity and mode: pixels change only on the layer named, inside the rectangle the source
// part covers from (x, y), and inside what the object records, so that an erase removes all of
// it. Layout: width, height, x and y (16 bits each), the source corners (signed bytes),
// opacity, flags, then the pixels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/image.h"
#include "tests/gfx/fuzz_drawing_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHead = 12;
    if (size < kHead) return 0;
    const uint32_t w = 1 + data[0] % 32, h = 1 + data[1] % 32;
    const auto x = static_cast<int16_t>(data[2] | data[3] << 8);
    const auto y = static_cast<int16_t>(data[4] | data[5] << 8);
    const auto sx0 = static_cast<int8_t>(data[6]), sy0 = static_cast<int8_t>(data[7]);
    const auto sx1 = static_cast<int8_t>(data[8]), sy1 = static_cast<int8_t>(data[9]);
    const int32_t opacity = data[10] % 121;
    const int32_t copy_transparent = data[11] & 1;
    const int32_t layer = (data[11] & 2) != 0 ? GFX_LAYER_BACKGROUND : GFX_LAYER_FOREGROUND;

    // The resource exactly as large as its header says, so that a read past it is caught.
    std::vector<uint8_t> image(sizeof(gfx_image) + w * h * 2, 0);
    image[0] = GFX_IMAGE_RAW565;
    for (int i = 0; i < 4; ++i) {
        image[4 + i] = static_cast<uint8_t>(w >> (8 * i));
        image[8 + i] = static_cast<uint8_t>(h >> (8 * i));
    }
    std::memcpy(image.data() + sizeof(gfx_image), data + kHead,
                std::min(size - kHead, image.size() - sizeof(gfx_image)));
    const auto* img = reinterpret_cast<const gfx_image*>(image.data());

    fuzz_canvas_reset();
    const std::vector<uint16_t> before = fuzz_layers();
    gfx_draw_image_part(FUZZ_OBJECT, x, y, img, sx0, sy0, sx1, sy1, opacity, copy_transparent,
                        layer);
    // The part after clamping to the bitmap decides the width and height drawn.
    const int32_t cx0 = std::clamp<int32_t>(sx0, 0, static_cast<int32_t>(w) - 1);
    const int32_t cx1 = std::clamp<int32_t>(sx1, 0, static_cast<int32_t>(w) - 1);
    const int32_t cy0 = std::clamp<int32_t>(sy0, 0, static_cast<int32_t>(h) - 1);
    const int32_t cy1 = std::clamp<int32_t>(sy1, 0, static_cast<int32_t>(h) - 1);
    fuzz_check_drawn(before, layer, x, y, x + (cx1 - cx0), y + (cy1 - cy0));
    // And the erase takes away what the present made shown.
    gfx_compose(nullptr);
    gfx_erase_object(FUZZ_OBJECT, 0x0000, layer);
    return 0;
}
