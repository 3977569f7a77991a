// The edges of a front key worked in the window, written to its value file one at a time: an
// edge goes out only once the display has seen the one before it (two presented frames after
// its write, so that a whole frame step has read it), so that a key pressed and released
// faster than the display's frames (a quick click, a tool's key event) still reaches the
// display as a press and a release. Without a display presenting frames an edge waits at most
// KEY_EDGES_UNSEEN_MS, so that no key stays down behind a stopped display.
#pragma once

#include <cstdint>
#include <deque>

constexpr uint32_t KEY_EDGES_FRAMES_TO_SEE = 2;
constexpr uint64_t KEY_EDGES_UNSEEN_MS = 1000;

struct KeyEdges {
    std::deque<bool> pending;  // edges not yet written, oldest first (true: down)
    bool level = false;        // what the value file holds (true: down)
    bool written = false;      // an edge went out since the start
    uint32_t written_frame = 0;
    uint64_t written_ms = 0;
};

// The person pressed (down) or released the key; an edge that repeats the last one is dropped.
void key_edges_push(KeyEdges* k, bool down);
// The edge to write now: true with *down when one is due at the panel's presented-frame count
// and the time in milliseconds, which it records as written.
bool key_edges_next(KeyEdges* k, uint32_t frames, uint64_t now_ms, bool* down);
