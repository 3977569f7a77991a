// The panel picture as an 8-bit RGB PNG file.
#pragma once

#include "sim/panel/panel_sim.h"

// False when the file cannot be written.
bool panel_png_write(const char* path, const PanelPicture& pic);
