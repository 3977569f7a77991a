// The gauge pages of the real display under helmsim run: values on the panel at pixel level,
// the key chains, a stopped engine module, the held key 5, the brightness overlay and the
// stored start page.
#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/system/system_support.h"

namespace {

// -1 while the display does not answer yet.
int current_page(const std::string& root) {
    std::string out;
    if (run_program({helmsim(), "console", root, "page"}, &out) != 0) return -1;
    int page = 0, previous = 0;
    if (std::sscanf(out.c_str(), "page %d previous %d", &page, &previous) != 2) return -1;
    return page;
}

// A rectangle of the 320 x 240 panel, inclusive.
struct Area {
    int x0, y0, x1, y1;
};

// Pixels of text: black, or nearly so where the glyph's edge is blended.
int black_pixels(const PanelSnapshot& snap, Area a) {
    const int w = static_cast<int>(snap.header.xres);
    int n = 0;
    for (int y = a.y0; y <= a.y1; ++y) {
        for (int x = a.x0; x <= a.x1; ++x) {
            const uint16_t p = snap.visible[static_cast<size_t>(y * w + x)];
            n += (p >> 11) < 6 && ((p >> 5) & 0x3F) < 12 && (p & 0x1F) < 6;
        }
    }
    return n;
}

int pixels_of(const PanelSnapshot& snap, Area a, uint16_t colour) {
    const int w = static_cast<int>(snap.header.xres);
    int n = 0;
    for (int y = a.y0; y <= a.y1; ++y) {
        for (int x = a.x0; x <= a.x1; ++x)
            n += snap.visible[static_cast<size_t>(y * w + x)] == colour;
    }
    return n;
}

PanelSnapshot panel(const std::string& root) {
    PanelSnapshot snap;
    EXPECT_TRUE(read_panel(root, &snap));
    return snap;
}

// The upper part of a value's digits: black where a number is drawn, white for "---", whose
// dashes lie lower down.
struct ValueProbe {
    const char* name;
    Area digit_tops;
};

// Probes of the values each page shows for the cruising boat, in the layout of the 320 x 240
// panel, and whether the page marker stands over key 3 (home pages) or key 2 (boat pages).
struct PageProbe {
    int page;
    int key_from_previous;  // the key that leads here from the page before in the table
    std::vector<ValueProbe> values;
    int marker_key;  // 0: no marker
};

const std::vector<PageProbe> kTour = {
    {21,
     0,
     {{"speed", {20, 12, 170, 30}},
      {"engine speed", {10, 118, 170, 135}},
      {"trim", {200, 16, 310, 34}},
      {"fuel", {200, 122, 310, 140}}},
     3},
    {22,
     3,
     {{"fuel", {200, 8, 310, 20}},
      {"trim", {200, 80, 310, 92}},
      {"fuel rate", {200, 152, 310, 164}}},
     3},
    {23, 3, {{"trim", {200, 16, 310, 34}}, {"coolant pressure", {200, 122, 310, 140}}}, 3},
    {24,
     4,
     {{"temperature", {10, 8, 150, 20}},
      {"fuel rate", {10, 80, 150, 92}},
      {"hours", {10, 152, 150, 164}},
      {"load", {170, 80, 310, 92}}},
     0},
    {25, 2, {{"fuel tank 1", {10, 186, 70, 194}}, {"fuel tank 2", {90, 186, 150, 194}}}, 2},
    {27,
     2,
     {{"trim", {10, 61, 150, 72}}, {"speed", {10, 115, 150, 126}}, {"range", {170, 115, 310, 126}}},
     2},
    {28, 2, {{"trip 1 distance", {20, 30, 150, 40}}}, 2},
};

// The marker digit sits in the key image's left part, where the key's own symbol is not.
Area marker_area(int key) {
    return key == 3 ? Area{128, 222, 138, 238} : Area{64, 222, 76, 238};
}

TEST(PagesSystem, TheKeysReachEveryGaugePageWithTheBoatsValues) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(run_program({helmsim(), "root", dir.path()}, &out), 0) << out;
    SimRun run(dir.path(), {"--boat", "cruise"});
    ASSERT_TRUE(eventually([&] { return current_page(dir.path()) == 21; }, 30000)) << run.output();
    for (const PageProbe& p : kTour) {
        SCOPED_TRACE(p.page);
        if (p.key_from_previous != 0)
            helmsim_out({"key", dir.path(), std::to_string(p.key_from_previous), "tap"});
        ASSERT_TRUE(eventually([&] { return current_page(dir.path()) == p.page; }, 30000));
        for (const ValueProbe& v : p.values) {
            SCOPED_TRACE(v.name);
            EXPECT_TRUE(eventually(
                [&] { return black_pixels(panel(dir.path()), v.digit_tops) > 20; }, 8000));
        }
        for (int key : {2, 3}) {
            const int marker = black_pixels(panel(dir.path()), marker_area(key));
            if (key == p.marker_key) {
                EXPECT_GT(marker, 12) << "marker over key " << key;
            } else {
                // The key image's own edge is a few dark pixels.
                EXPECT_LT(marker, 5) << "no marker over key " << key;
            }
        }
    }
    EXPECT_EQ(run.stop(), 0);
}

bool live_valid(const std::string& root, int id, int instance) {
    std::string out;
    run_program(
        {helmsim(), "console", root, "live " + std::to_string(id) + " " + std::to_string(instance)},
        &out);
    return out.find("valid 1 ") != std::string::npos;
}

TEST(PagesSystem, AStoppedEngineModuleTurnsItsCellsToDashes) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(run_program({helmsim(), "root", dir.path()}, &out), 0) << out;
    SimRun run(dir.path(), {"--boat", "cruise"});
    ASSERT_TRUE(eventually([&] { return current_page(dir.path()) == 21; }, 30000));
    const Area engine_speed_tops = {10, 118, 170, 135};
    const Area engine_speed_dashes = {60, 140, 170, 175};
    const Area trim_tops = {200, 16, 310, 34};
    const Area speed_tops = {20, 12, 170, 30};
    ASSERT_TRUE(
        eventually([&] { return black_pixels(panel(dir.path()), engine_speed_tops) > 20; }, 30000));
    helmsim_out({"canfault", dir.path(), "unplug", "can1", "engine"});
    // The engine's records age out five seconds after its last message; once the engine speed
    // is no longer valid, the next frames show dashes in the engine's cells.
    ASSERT_TRUE(eventually([&] { return !live_valid(dir.path(), 0, 0); }, 30000));
    EXPECT_TRUE(eventually(
        [&] {
            const PanelSnapshot s = panel(dir.path());
            return black_pixels(s, engine_speed_tops) == 0 &&
                   black_pixels(s, engine_speed_dashes) > 50 && black_pixels(s, trim_tops) == 0;
        },
        3000));
    // The GPS still speaks: the speed stays.
    EXPECT_GT(black_pixels(panel(dir.path()), speed_tops), 20);
    EXPECT_EQ(run.stop(), 0);
}

TEST(PagesSystem, HoldingKey5OpensTheMenuPageAndItsReleaseDoesNothing) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(run_program({helmsim(), "root", dir.path()}, &out), 0) << out;
    SimRun run(dir.path(), {"--boat", "cruise"});
    ASSERT_TRUE(eventually([&] { return current_page(dir.path()) == 21; }, 30000));
    helmsim_out({"key", dir.path(), "5", "hold", "1200"});
    // The key bar has taken the release once it shows every key idle and swallows no more; the
    // console answers between frame steps, so a page the release switched to is current by then,
    // and two frames later whatever it drew is on the panel.
    std::string keys;
    EXPECT_TRUE(eventually(
        [&] {
            keys = helmsim_out({"console", dir.path(), "keys"});
            return keys.find(" states ----- swallow 0 ") != std::string::npos;
        },
        20000))
        << keys;
    const uint32_t frames = panel(dir.path()).header.frames;
    EXPECT_TRUE(eventually([&] { return panel(dir.path()).header.frames >= frames + 2; }, 20000));
    const std::string page = helmsim_out({"console", dir.path(), "page"});
    // The menu page shows the root menu, and the release of the held key did not take it back
    // to the gauge page (the menu's key 5).
    EXPECT_EQ(page.rfind("page 2 previous 21 ", 0), 0u) << page;
    // Nor did it open the brightness overlay: no amber level bar.
    EXPECT_EQ(pixels_of(panel(dir.path()), {0, 0, 319, 215}, 0xFBE4), 0);
    EXPECT_EQ(run.stop(), 0);
}

std::map<std::string, std::string> duty_cycles(const std::string& root) {
    std::map<std::string, std::string> duties;
    const std::string base = root + "/sys/class/pwm/pwmchip0";
    if (DIR* d = opendir(base.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind("pwm", 0) != 0) continue;
            const std::string file = base + "/" + name + "/duty_cycle";
            if (file_exists(file)) duties[name] = read_file(file);
        }
        closedir(d);
    }
    return duties;
}

TEST(PagesSystem, TheOverlayDimsThePanelAndSendsTheBrightness) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(run_program({helmsim(), "root", dir.path()}, &out), 0) << out;
    SimRun run(dir.path(), {"--boat", "cruise"});
    ASSERT_TRUE(eventually([&] { return current_page(dir.path()) == 21; }, 30000));
    helmsim_out({"key", dir.path(), "5", "tap"});
    ASSERT_TRUE(eventually(
        [&] {
            return pixels_of(panel(dir.path()), {0, 0, 319, 215}, 0xFBE4) > 1000;
        },
        5000));
    const auto before = duty_cycles(dir.path());
    std::unique_ptr<ProgramRun> listener = candump_listening(dir.path());
    ASSERT_NE(listener, nullptr);
    helmsim_out({"key", dir.path(), "2", "tap"});  // dimmer
    // 65291 is 0xFF0B, broadcast (PDU2): identifiers ..FF0B.. from the display's address.
    EXPECT_TRUE(listener->wait_for_output("FF0B", 15000))
        << "waited 15 s for the display's 65291: " << listener->output().substr(0, 2000);
    listener->stop();
    EXPECT_TRUE(eventually([&] { return duty_cycles(dir.path()) != before; }, 30000))
        << "waited 10 s for the backlight to change";
    // Key 4 closes the overlay; the page keys act again.
    helmsim_out({"key", dir.path(), "4", "tap"});
    EXPECT_TRUE(eventually(
        [&] {
            return pixels_of(panel(dir.path()), {0, 0, 319, 215}, 0xFBE4) == 0;
        },
        5000));
    helmsim_out({"key", dir.path(), "3", "tap"});
    EXPECT_TRUE(eventually([&] { return current_page(dir.path()) == 22; }, 30000));
    EXPECT_EQ(run.stop(), 0);
}

TEST(PagesSystem, AStoredStartPageIsShownAtStartUp) {
    const struct {
        const char* stored;
        int shown;
    } cases[] = {{"28", 28}, {"19", 21}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        TempDir dir;
        std::string out;
        ASSERT_EQ(run_program({helmsim(), "root", dir.path(), "--start-page", c.stored}, &out), 0)
            << out;
        SimRun run(dir.path(), {"--boat", "cruise"});
        EXPECT_TRUE(eventually([&] { return current_page(dir.path()) == c.shown; }, 30000))
            << run.output();
        EXPECT_EQ(run.stop(), 0);
    }
}

}  // namespace
