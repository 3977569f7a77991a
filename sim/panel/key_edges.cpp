/*
 * Queues a key's level changes and hands them out singly, each hand-out restarting the wait for
 * the next.
 */
#include "sim/panel/key_edges.h"

void key_edges_push(KeyEdges* k, bool down) {
    const bool last = k->pending.empty() ? k->level : k->pending.back();
    if (down != last) k->pending.push_back(down);
}

bool key_edges_next(KeyEdges* k, uint32_t frames, uint64_t now_ms, bool* down) {
    if (k->pending.empty()) return false;
    // Unsigned subtraction survives counter wrap: written at frame 4294967295, a count of 1 gives
    // 2, enough.
    const bool seen = frames - k->written_frame >= KEY_EDGES_FRAMES_TO_SEE ||
                      now_ms - k->written_ms >= KEY_EDGES_UNSEEN_MS;
    // The first edge has no earlier write to wait for.
    if (k->written && !seen) return false;
    *down = k->pending.front();
    k->pending.pop_front();
    k->level = *down;
    k->written = true;
    k->written_frame = frames;
    k->written_ms = now_ms;
    return true;
}
