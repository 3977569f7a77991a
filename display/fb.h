// What the framebuffer module needs of a panel: open, the variable screen information, a shared
// mapping of the pixel memory, pan, and a wait for the vertical blank. The kind of panel is
// chosen once at open from what the path is: a character device gets the real framebuffer
// requests, a regular file is the simulated panel of display/panel_file.h. Nothing above this
// seam knows which one it drives.
//
// The calls are thin: none keeps state besides the panel record, none prints. A panel record is
// used by one thread at a time.
#pragma once

#include <linux/fb.h>

#include <cstddef>
#include <cstdint>

struct FbPanel;

// The operations of one kind of panel. Results follow the ioctls they stand for: 0 or -1 with
// errno set; map returns null (errno set) on failure.
struct FbOps {
    int (*get_var)(FbPanel* panel, fb_var_screeninfo* var);
    void* (*map)(FbPanel* panel, size_t size);
    int (*pan)(FbPanel* panel, const fb_var_screeninfo* var);
    // Blocks until the next vertical blank.
    int (*wait_vsync)(FbPanel* panel);
    // Releases what the kind attached at open; the descriptor is closed by fb_close.
    void (*detach)(FbPanel* panel);
};

struct FbPanel {
    int fd = -1;
    const FbOps* ops = nullptr;
    void* seam = nullptr;  // owned by the kind of panel that was opened
};

// Opens the panel read-write. False with errno set when it cannot be opened (the record then
// stays closed).
bool fb_open(FbPanel* panel, const char* path);
int fb_get_var(FbPanel* panel, fb_var_screeninfo* var);
// Maps size bytes of pixel memory, shared and writable.
void* fb_map(FbPanel* panel, size_t size);
void fb_unmap(void* base, size_t size);
int fb_pan(FbPanel* panel, const fb_var_screeninfo* var);
int fb_wait_vsync(FbPanel* panel);
// Sleeps to the next 1/hz boundary of the monotonic clock: the pace of a panel whose driver
// cannot wait for its vertical blank, and of the simulated panel.
void fb_sleep_to_next_refresh(uint32_t hz);
// Safe on a closed record.
void fb_close(FbPanel* panel);

// The two kinds, chosen by fb_open. Each takes an open descriptor and fills in ops and seam;
// false (errno set) when the descriptor is not a usable panel of that kind.
bool fb_linux_attach(FbPanel* panel);
bool fb_file_attach(FbPanel* panel);
