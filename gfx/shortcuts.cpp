#include "gfx/shortcuts.h"

#include "gfx/region.h"
#include "gfx/repeat.h"

namespace {
uint32_t g_shortcuts = GFX_SHORTCUT_ALL;
}  // namespace

void gfx_set_shortcuts(uint32_t mask) {
    // Whatever the same-draw shortcut has put off is done first, and what it knows forgotten.
    gfx_region_flush();
    gfx_region_reset();
    gfx_repeat_reset();
    g_shortcuts = mask & GFX_SHORTCUT_ALL;
}

uint32_t gfx_shortcuts() {
    return g_shortcuts;
}
