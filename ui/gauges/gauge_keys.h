// The keys every gauge page (and several settings pages) share: key 4 blank, key 5 opens the
// brightness overlay on release and the settings menu when held for a second. Main thread.
#pragma once

#include <cstdint>

constexpr uint32_t GAUGE_MENU_HOLD_MS = 1000;

// Enables the key bar (24 rows) and installs keys 4 and 5; the caller adds its own keys.
void common_gauge_keys();
