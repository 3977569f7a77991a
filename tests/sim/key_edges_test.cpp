// The window's key edges: each reaches the value file only once the display has seen the one
// before, so that a press shorter than a frame is not lost.
#include <gtest/gtest.h>

#include <string>

#include "sim/panel/key_edges.h"

namespace {

// What the value file receives, as "D" and "U", when the pump runs at the given frame counts
// and times.
std::string pump(KeyEdges* k, uint32_t frames, uint64_t ms) {
    std::string written;
    bool down = false;
    while (key_edges_next(k, frames, ms, &down))
        written += down ? "D" : "U";
    return written;
}

TEST(KeyEdges, AQuickTapIsHeldUntilTheDisplayHasSeenThePress) {
    KeyEdges k;
    // A tool's key event: down and up within one window turn.
    key_edges_push(&k, true);
    key_edges_push(&k, false);
    EXPECT_EQ(pump(&k, 100, 0), "D") << "the release waits";
    EXPECT_EQ(pump(&k, 101, 16), "") << "one frame has not read it whole";
    EXPECT_EQ(pump(&k, 102, 33), "U");
    EXPECT_EQ(pump(&k, 110, 200), "");
    // Two taps in a row are two presses and two releases, each seen.
    for (bool down : {true, false, true, false})
        key_edges_push(&k, down);
    std::string all;
    for (uint32_t f = 110; f < 120; ++f)
        all += pump(&k, f, 200 + f);
    EXPECT_EQ(all, "DUDU");
    // A repeated edge is no edge.
    key_edges_push(&k, false);
    EXPECT_EQ(pump(&k, 200, 1000), "");
}

TEST(KeyEdges, WithoutADisplayAKeyDoesNotStayDown) {
    KeyEdges k;
    key_edges_push(&k, true);
    key_edges_push(&k, false);
    EXPECT_EQ(pump(&k, 7, 5000), "D");
    EXPECT_EQ(pump(&k, 7, 5000 + KEY_EDGES_UNSEEN_MS - 1), "");
    EXPECT_EQ(pump(&k, 7, 5000 + KEY_EDGES_UNSEEN_MS), "U") << "no frames came: released anyway";
}

}  // namespace
