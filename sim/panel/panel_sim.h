// helmsim's side of the simulated panel (display/panel_file.h): making the panel file of a
// device root and reading the picture the display presents. Safe to call while helmdisplay is
// flipping the same file: the pan offset is read atomically, and a file whose header does not
// fit its size is refused instead of read.
#pragma once

#include <cstdint>
#include <vector>

// Makes (or replaces) the panel file at path: xres x yres, a virtual screen three panels high,
// every pixel black, buffer 0 shown. False, with a message on standard error, when it cannot.
bool panel_sim_create(const char* path, uint32_t xres, uint32_t yres);

struct PanelPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t xoffset = 0;  // where the window lies in the virtual screen
    uint32_t yoffset = 0;
    uint32_t frames = 0;           // frames presented so far
    std::vector<uint16_t> pixels;  // RGB565, row after row
};

// Reads the visible panel: the xres x yres window that the pan offset selects. False, with a
// message on standard error, when the file is missing or not a well-formed panel file.
bool panel_sim_read(const char* path, PanelPicture* out);

// The presented-frame counter of the panel file, read on its own (no message when it fails).
bool panel_sim_frames(const char* path, uint32_t* frames);
// Waits until the display has presented count more frames than when the call began; false
// when the file is not a panel or timeout_ms passed first (no display running).
bool panel_sim_wait_frames(const char* path, uint32_t count, int timeout_ms);
