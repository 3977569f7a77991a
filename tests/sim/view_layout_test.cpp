// The window's size and words: it fits a small laptop's screen, and its title says whose panel
// it shows and whether that display still runs.
#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>

#include "sim/panel/view_layout.h"

namespace {

TEST(ViewWindow, TheDefaultScaleFitsA1366By768Screen) {
    const struct { int32_t w, h, scale; } panels[] = {{320, 240, 2}, {800, 480, 1}};
    for (const auto& p : panels) {
        SCOPED_TRACE(p.w);
        const int32_t s = view_default_scale(p.w, p.h);
        EXPECT_EQ(s, p.scale);
        const ViewLayout fits = view_layout(p.w, p.h, s);
        EXPECT_LE(fits.window_w, 1366);
        EXPECT_LE(fits.window_h, 768 - 48) << "room for a title bar and a desktop panel";
        const ViewLayout larger = view_layout(p.w, p.h, s + 1);
        EXPECT_TRUE(larger.window_w > 1366 || larger.window_h > 768 - 48)
            << "the largest that fits";
        // The stopped band lies across the middle of the panel.
        EXPECT_EQ(fits.stopped.x, 0);
        EXPECT_EQ(fits.stopped.w, p.w * s);
        EXPECT_GT(fits.stopped.y, 0);
        EXPECT_LT(fits.stopped.y + fits.stopped.h, p.h * s);
    }
}

TEST(ViewWindow, TheTitleNamesTheRootAndTheProductAndSaysWhenItStopped) {
    EXPECT_EQ(view_title("/home/eng/harbour", 0, false),
              "helmsim view: /home/eng/harbour - helmdisplay Teldo355 (product 0)");
    EXPECT_EQ(view_title("/tmp/t", 256, true),
              "helmsim view: /tmp/t - helmdisplay stopped, its last picture - Teldo700 (product "
              "256)");
    EXPECT_TRUE(view_is_shot_key(SDLK_F12));
    EXPECT_TRUE(view_is_shot_key(SDLK_s));
    for (int32_t k : {SDLK_1, SDLK_F5, SDLK_ESCAPE, SDLK_F11})
        EXPECT_FALSE(view_is_shot_key(k)) << k;
}

}  // namespace
