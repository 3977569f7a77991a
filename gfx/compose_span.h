// The composition's inner loop for the board's vector unit, internal to gfx/.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__arm__)
// dst[i] = fg[i] unless it is transparent, then bg[i]. Built for NEON (compose_neon.cpp): call
// it only where the processor has the unit.
void gfx_compose_span_neon(uint16_t* dst, const uint16_t* fg, const uint16_t* bg, size_t n);
#endif
