// The composition's select on NEON: the only code built for the vector unit, which the armhf
// baseline does not assume (gfx/CMakeLists.txt); compose.cpp takes it where the kernel reports
// NEON.
#include "gfx/compose_span.h"

#if defined(__arm__) && defined(__ARM_NEON)
#include <arm_neon.h>

void gfx_compose_span_neon(uint16_t* dst, const uint16_t* fg, const uint16_t* bg, size_t n) {
    const uint16x8_t clear = vdupq_n_u16(0xFFFF);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const uint16x8_t f0 = vld1q_u16(fg + i), f1 = vld1q_u16(fg + i + 8);
        const uint16x8_t b0 = vld1q_u16(bg + i), b1 = vld1q_u16(bg + i + 8);
        vst1q_u16(dst + i, vbslq_u16(vceqq_u16(f0, clear), b0, f0));
        vst1q_u16(dst + i + 8, vbslq_u16(vceqq_u16(f1, clear), b1, f1));
    }
    for (; i < n; ++i)
        dst[i] = fg[i] == 0xFFFF ? bg[i] : fg[i];
}
#endif
