// The drawing side seen from outside: lcdflood's picture as helmsim shot reads it, and the
// simulator's window on a panel (headless, through SDL's dummy video driver).
#include <gtest/gtest.h>
#include <png.h>

#include <SDL2/SDL_keycode.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/panel/panel_sim.h"
#include "sim/panel/view_layout.h"
#include "tests/support/test_support.h"
#include "tests/system/system_support.h"

namespace {

// Runs a program with extra environment settings (NAME=VALUE), without a shell.
int run(const std::vector<std::string>& environment, const std::vector<std::string>& argv) {
    std::vector<std::string> all = {"/usr/bin/env"};
    all.insert(all.end(), environment.begin(), environment.end());
    all.insert(all.end(), argv.begin(), argv.end());
    std::string output;
    return run_program(all, &output);
}

std::vector<uint8_t> read_png_rgb(const std::string& path, uint32_t* w, uint32_t* h) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return {};
    *w = img.width;
    *h = img.height;
    return rgb;
}

// lcdflood F800 under the root, then helmsim shot of the panel: its pixels as RGB.
std::vector<uint8_t> flood_red_and_shoot(const TempDir& root, uint32_t* w, uint32_t* h) {
    EXPECT_EQ(
        run({"HELMDISPLAY_ROOT=" + root.path()}, {binary_path("tools/lcdflood/lcdflood"), "F800"}),
        0);
    const std::string shot = root.at("shot.png");
    EXPECT_EQ(run({}, {binary_path("sim/helmsim"), "shot", root.path(), shot}), 0);
    return read_png_rgb(shot, w, h);
}

TEST(DrawingSystem, LcdfloodFillsWhatHelmsimShotShows) {
    TempDir root;
    make_dirs(root.at("dev"));
    ASSERT_TRUE(panel_sim_create(root.at("dev/fb0").c_str(), 320, 240));
    uint32_t w = 0, h = 0;
    const auto rgb = flood_red_and_shoot(root, &w, &h);
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 240u);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        ASSERT_GE(rgb[i], 248) << i / 3;
        ASSERT_EQ(rgb[i + 1], 0) << i / 3;
        ASSERT_EQ(rgb[i + 2], 0) << i / 3;
    }
}

// Under helmsim root: the display's start-up clear leaves no trace of what the panel memory held
// before, and after the display has stopped, lcdflood's red is what helmsim shot sees.
TEST(DrawingSystem, StartUpClearThenLcdflood) {
    TempDir root;
    std::string out;
    ASSERT_EQ(run_program({binary_path("sim/helmsim"), "root", root.path()}, &out), 0) << out;
    std::string panel = read_file(root.at("dev/fb0"));
    ASSERT_GT(panel.size(), 4096u);
    for (size_t i = 4096; i + 1 < panel.size(); i += 2) {
        panel[i] = 0x34;
        panel[i + 1] = 0x12;
    }
    write_file(root.at("dev/fb0"), panel);
    {
        SimRun sim(root.path(), {"--no-ioboard"});
        PanelSnapshot snap;
        // Three presents reach all three buffers.
        for (int i = 0; i < 600 && !(read_panel(root.path(), &snap) && snap.header.frames >= 4);
             ++i)
            sleep_ms(50);
        ASSERT_GE(snap.header.frames, 4u) << sim.output();
        const std::string now = read_file(root.at("dev/fb0"));
        size_t stale = 0;
        for (size_t i = 4096; i + 1 < now.size(); i += 2)
            stale += now[i] == 0x34 && now[i + 1] == 0x12;
        EXPECT_EQ(stale, 0u);
        // The start page is drawn over the clear; nothing of the old memory shows through.
        for (uint16_t px : snap.visible)
            ASSERT_NE(px, 0x1234);
        EXPECT_EQ(sim.stop(), 0);
    }
    uint32_t w = 0, h = 0;
    const auto rgb = flood_red_and_shoot(root, &w, &h);
    ASSERT_EQ(w * h * 3, rgb.size());
    for (size_t i = 0; i < rgb.size(); i += 3)
        ASSERT_TRUE(rgb[i] >= 248 && rgb[i + 1] == 0 && rgb[i + 2] == 0) << i / 3;
}

TEST(DrawingSystem, ViewRunsHeadlessAndReleasesTheKeys) {
    TempDir root;
    make_dirs(root.at("dev"));
    ASSERT_TRUE(panel_sim_create(root.at("dev/fb0").c_str(), 320, 240));
    for (int line : {68, 69, 71, 99, 70}) {
        write_file(root.at("sys/class/gpio/gpio" + std::to_string(line) + "/value"), "1");
    }
    EXPECT_EQ(run({"SDL_VIDEODRIVER=dummy"},
                  {binary_path("sim/helmsim"), "view", root.path(), "--seconds", "0.3"}),
              0);
    EXPECT_EQ(read_file(root.at("sys/class/gpio/gpio71/value")), "1");
    EXPECT_NE(
        run({"SDL_VIDEODRIVER=dummy"}, {binary_path("sim/helmsim"), "view", root.at("missing")}),
        0);
}

TEST(ViewLayout, KeysSitUnderTheirFifthOfTheKeypadPanelOnly) {
    const ViewLayout l = view_layout(320, 240, 2);
    EXPECT_GT(l.window_w, 640);
    // The alarm lamps sit beside the panel, one under the other.
    for (const ViewRect& lamp : {l.buzzer, l.output2}) {
        EXPECT_GE(lamp.x, 640);
        EXPECT_LE(lamp.x + lamp.w, l.window_w);
    }
    EXPECT_GE(l.output2.y, l.buzzer.y + l.buzzer.h);
    EXPECT_GT(l.window_h, 480);
    ASSERT_EQ(l.keys, 5);
    for (int k = 1; k <= 5; ++k) {
        const ViewRect& r = l.key[k - 1];
        EXPECT_EQ(view_key_at(l, r.x + r.w / 2, r.y + r.h / 2), k);
        EXPECT_GE(r.x, (k - 1) * 128);
        EXPECT_LE(r.x + r.w, k * 128);
    }
    EXPECT_EQ(view_key_at(l, 300, 100), 0);  // on the panel
    EXPECT_EQ(view_key_for_keycode(SDLK_3), 3);
    EXPECT_EQ(view_key_for_keycode(SDLK_F5), 5);
    EXPECT_EQ(view_key_for_keycode(SDLK_6), 0);
    const ViewLayout touch = view_layout(800, 480, 1);
    EXPECT_EQ(touch.keys, 0);
    EXPECT_EQ(touch.window_h, 480);
    EXPECT_EQ(view_key_at(touch, 10, 470), 0);
}

}  // namespace
