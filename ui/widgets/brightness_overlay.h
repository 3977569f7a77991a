// The brightness overlay over a gauge page: a level bar and keys to dim, brighten and close.
// While it is open only its three keys act and the page markers are hidden. Main thread only.
#pragma once

#include <cstdint>

// Adds the overlay's after-draw and after-update hooks and requests a redraw.
void overlay_open();
// Removes them, shows the markers again and requests a redraw.
void overlay_close();
bool overlay_is_open();

// One step darker or brighter, the key illumination the other way; at level 0 (dimmer) or 9
// (brighter) nothing changes. A change is stored at once and sent on the network.
void overlay_dimmer();
void overlay_brighter();

// The level arithmetic: the next panel and key illumination steps.
struct BacklightSteps {
    uint32_t panel;
    uint32_t keys;
};
BacklightSteps overlay_dimmer_steps(BacklightSteps now);
BacklightSteps overlay_brighter_steps(BacklightSteps now);

// Drawn objects of the overlay.
constexpr int32_t OVERLAY_OBJECT_PANEL = 2990;
constexpr int32_t OVERLAY_OBJECT_LEVEL = 2991;
