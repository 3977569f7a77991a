// The drawing and composition shortcuts change nothing a person sees: every page of the
// display on both panels, driven through the same frames (values changing, holding, invalid,
// the brightness overlay, a fault pop-up), gives the same layers and the same composed panel
// with each shortcut alone, with all of them and with none; and every composed buffer equals
// the foreground over the background of that moment.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/changes.h"
#include "gfx/shortcuts.h"
#include "gfx/text.h"
#include "live/live.h"
#include "n2k/mq2k.h"
#include "n2k/n2k.h"
#include "os/root.h"
#include "os/timer.h"
#include "storage/settings.h"
#include "storage/settings_store.h"
#include "tests/support/test_support.h"
#include "ui/brightness_overlay.h"
#include "ui/fault_display.h"
#include "ui/fault_table.h"
#include "ui/key_bar.h"
#include "ui/page.h"
#include "ui/pages_register.h"

namespace {

constexpr int32_t kPages[] = {
    PAGE_GAUGES_1,      PAGE_GAUGES_2,         PAGE_GAUGES_3,
    PAGE_GAUGES_4,      PAGE_GAUGES_5,         PAGE_GAUGES_6,
    PAGE_GAUGES_7,      PAGE_GAUGES_8,         PAGE_SETTINGS_MENU,
    PAGE_FIRMWARE_INFO, PAGE_RESTORE_DEFAULTS, PAGE_FAULT_LIST,
    PAGE_UNITS,         PAGE_TRIM_CALIBRATION, PAGE_TILT_CALIBRATION,
    PAGE_CALIBRATIONS,  PAGE_FLUID_TANKS,      PAGE_FLUID_LEVELS,
    PAGE_MODE_SELECT,   PAGE_LANGUAGE,         PAGE_FLUID_TANK_SETUP,
};
constexpr int kFrames = 9;

// The values the gauge pages read; `step` picks their values (0 leaves them invalid).
void set_values(uint32_t step) {
    const LiveId ids[] = {
        LIVE_SOG,
        LIVE_ENGINE_SPEED,
        LIVE_TRIM_POSITION,
        LIVE_FUEL_RATE,
        LIVE_TOTAL_FUEL_RATE,
        LIVE_ENGINE_LOAD,
        LIVE_FUEL_LEVEL_1,
        LIVE_FUEL_LEVEL_2,
        LIVE_FUEL_CAPACITY_1,
        LIVE_FUEL_CAPACITY_2,
        LIVE_FUEL_ECONOMY,
        LIVE_RANGE,
        LIVE_FUEL_REMAINING,
        LIVE_COOLANT_PRESSURE,
        LIVE_COOLANT_TEMPERATURE,
        LIVE_GEAR,
        LIVE_ENGINE_HOURS,
        LIVE_BATTERY_VOLTAGE,
        LIVE_ENGINE_OIL_LEVEL,
        LIVE_OIL_LEVEL_1,
    };
    if (step == 0) {
        // Aged past their validity, as when the network falls silent.
        for (int i = 0; i < LIVE_TIMEOUT_MS / 500; ++i)
            live_age();
        return;
    }
    for (const LiveId id : ids) {
        const float v = id == LIVE_GEAR ? static_cast<float>(step % 3)
                                        : static_cast<float>(step * 13 % 90) + 1.5f;
        live_set_float(id, 0, &v);
    }
}

// What each frame shows: 1..3 new values, then held, then invalid, then the overlay.
uint32_t values_of_frame(int frame) {
    constexpr uint32_t kSteps[kFrames] = {1, 2, 3, 3, 3, 0, 0, 4, 4};
    return kSteps[frame];
}

uint64_t hash(const uint16_t* p, size_t n, uint64_t h) {
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

class ShortcutsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_set(dir_.path().c_str());
        make_dirs(dir_.at("app/data/config"));
    }
    void TearDown() override {
        if (started_) {
            fault_display_init();
            gfx_set_shortcuts(GFX_SHORTCUT_ALL);
            settings_store_close();
        }
        root_set(nullptr);
    }

    void start(int32_t w, int32_t h) {
        started_ = true;
        timer_init(20);
        page_manager_init(100, 100, 50);
        live_init();
        settings_store_open();
        settings_apply();
        ASSERT_TRUE(gfx_canvas_init(w, h));
        ASSERT_EQ(gfx_fonts_init(gfx_font_table, GFX_FONT_COUNT), 0);
        fault_display_init();
        key_bar_init();
        page_hook_remove(PAGE_HOOK_FRAME_START, key_bar_frame);
        pages_register_all();
        // A second-generation engine module: the gear letters and its tank columns show.
        const uint8_t info[8] = {0x34, 0x12, 0xFF, 0xFF, 'E', 'M', 'M', 0};
        const Mq2kMessage m{0x20, sizeof info, info, 126996, 255, 6, nullptr, 0};
        rx_product_info(&m);
        for (auto& b : buffers_)
            b.assign(static_cast<size_t>(w) * h, 0);
        next_ = 0;
    }

    // Composes the next buffer and checks it against the layers as they are now.
    void present() {
        std::vector<uint16_t>& back = buffers_[next_];
        next_ = (next_ + 1) % 3;
        gfx_compose(back.data());
        const int32_t w = gfx_width(), h = gfx_height();
        const int32_t panel = static_cast<int32_t>(gfx_panel_height());
        const uint16_t* fg = gfx_layer_pixels(GFX_LAYER_FOREGROUND);
        const uint16_t* bg = gfx_layer_pixels(GFX_LAYER_BACKGROUND);
        for (int32_t y = 0; y < h; ++y) {
            const int32_t fy = y >= h - panel ? y + panel : y;
            for (int32_t x = 0; x < w; ++x) {
                const uint16_t f = fg[fy * w + x];
                const uint16_t want = f == GFX_TRANSPARENT ? bg[y * w + x] : f;
                if (back[y * w + x] != want) {
                    ADD_FAILURE() << "composed pixel " << x << "," << y << " is " << back[y * w + x]
                                  << ", the layers give " << want;
                    return;
                }
            }
        }
    }

    // One frame as the main loop runs it; returns the hash of both layers and the buffer.
    uint64_t frame(uint32_t now_ms) {
        key_bar_step(0, now_ms);
        page_frame_step();
        present();
        const size_t n = static_cast<size_t>(gfx_width()) * gfx_height() * 2;
        uint64_t h = hash(gfx_layer_pixels(GFX_LAYER_FOREGROUND), n, 1469598103934665603ull);
        h = hash(gfx_layer_pixels(GFX_LAYER_BACKGROUND), n, h);
        return hash(buffers_[(next_ + 2) % 3].data(), n / 2, h);
    }

    // Every page through the same frames, in a child process of its own: the pages keep what
    // they drew in their own variables, so each run must start from the same untouched program.
    // The hash of each frame in order, and the first composed pixel that was wrong.
    std::vector<uint64_t> run_pages(int32_t w, int32_t h, uint32_t shortcuts, std::string* error) {
        // And from the same stored settings: the defaults, not what the run before left.
        std::error_code ignored;
        std::filesystem::remove_all(dir_.at("app/data/config"), ignored);
        make_dirs(dir_.at("app/data/config"));
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) return {};
        const pid_t child = fork();
        if (child == 0) {
            close(pipe_fds[0]);
            const std::vector<uint64_t> hashes = run_pages_here(w, h, shortcuts);
            const uint64_t n = hashes.size(), e = error_.size();
            const bool sent = write_all(pipe_fds[1], &n, sizeof n) &&
                              write_all(pipe_fds[1], hashes.data(), n * sizeof(uint64_t)) &&
                              write_all(pipe_fds[1], &e, sizeof e) &&
                              write_all(pipe_fds[1], error_.data(), e);
            _exit(sent ? 0 : 1);
        }
        close(pipe_fds[1]);
        uint64_t n = 0, e = 0;
        std::vector<uint64_t> hashes;
        if (read_all(pipe_fds[0], &n, sizeof n)) {
            hashes.resize(n);
            read_all(pipe_fds[0], hashes.data(), n * sizeof(uint64_t));
            if (read_all(pipe_fds[0], &e, sizeof e)) {
                error->resize(e);
                read_all(pipe_fds[0], error->data(), e);
            }
        }
        close(pipe_fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        return hashes;
    }

    static bool write_all(int fd, const void* p, size_t n) {
        const auto* b = static_cast<const char*>(p);
        while (n > 0) {
            const ssize_t k = write(fd, b, n);
            if (k <= 0) return false;
            b += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    }
    static bool read_all(int fd, void* p, size_t n) {
        auto* b = static_cast<char*>(p);
        while (n > 0) {
            const ssize_t k = read(fd, b, n);
            if (k <= 0) return false;
            b += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    }

    std::vector<uint64_t> run_pages_here(int32_t w, int32_t h, uint32_t shortcuts) {
        std::vector<uint64_t> out;
        start(w, h);
        gfx_set_shortcuts(shortcuts);
        uint32_t now = 0;
        for (const int32_t page : kPages) {
            const bool gauge = page >= PAGE_GAUGES_1 && page <= PAGE_GAUGES_8;
            page_show(page);
            for (int f = 0; f < kFrames; ++f) {
                set_values(values_of_frame(f));
                if (gauge && f == 4) {
                    fault_report(FAULT_GROUP_EMM, fault_table[0].code, 0x20, 1);
                    fault_report_done();
                }
                if (gauge && f == 7) overlay_open();
                out.push_back(frame(now += 16));
            }
            if (gauge) overlay_close();
            fault_display_init();
            out.push_back(frame(now += 16));
        }
        return out;
    }

    TempDir dir_;
    std::vector<uint16_t> buffers_[3];
    int next_ = 0;
    std::string error_;
    bool started_ = false;
};

TEST_F(ShortcutsTest, EveryPageLooksTheSameWithAndWithoutEachShortcut) {
    const struct {
        const char* name;
        uint32_t shortcuts;
    } cases[] = {
        {"all", GFX_SHORTCUT_ALL},
        {"large glyphs", GFX_SHORTCUT_LARGE_GLYPHS},
        {"text widths", GFX_SHORTCUT_TEXT_WIDTHS},
        {"same draw", GFX_SHORTCUT_SAME_DRAW},
        {"clear tiles", GFX_SHORTCUT_CLEAR_TILES},
        {"vectors", GFX_SHORTCUT_VECTORS},
        {"glyph spans", GFX_SHORTCUT_GLYPH_SPANS},
        {"panel held", GFX_SHORTCUT_PANEL_HELD},
        {"exact changes", GFX_SHORTCUT_EXACT_CHANGES},
        {"covered erase", GFX_SHORTCUT_COVERED_ERASE},
        {"kept box", GFX_SHORTCUT_KEPT_BOX},
    };
    for (const auto& [w, h] : {std::pair{320, 240}, std::pair{800, 480}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        std::string error;
        const std::vector<uint64_t> none = run_pages(w, h, 0, &error);
        ASSERT_EQ(none.size(), std::size(kPages) * (kFrames + 1));
        EXPECT_EQ(error, "");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::vector<uint64_t> with = run_pages(w, h, c.shortcuts, &error);
            EXPECT_EQ(error, "");
            ASSERT_EQ(with.size(), none.size());
            for (size_t i = 0; i < with.size(); ++i) {
                ASSERT_EQ(with[i], none[i])
                    << "page " << kPages[i / (kFrames + 1)] << ", frame " << i % (kFrames + 1);
            }
        }
    }
}

// A gauge page whose values hold draws nothing new: after three such frames (one per buffer)
// no change is waiting for any buffer. Without the shortcut every value is recomposed.
TEST_F(ShortcutsTest, AGaugePageWhoseValuesHoldRecomposesNothing) {
    for (const uint32_t shortcuts :
         {GFX_SHORTCUT_ALL, GFX_SHORTCUT_ALL & ~GFX_SHORTCUT_SAME_DRAW}) {
        SCOPED_TRACE(shortcuts);
        start(320, 240);
        gfx_set_shortcuts(shortcuts);
        page_show(PAGE_GAUGES_1);
        set_values(2);
        for (int f = 0; f < 6; ++f)
            frame(static_cast<uint32_t>(f) * 16);
        int32_t waiting = 0;
        for (int32_t list = 0; list < GFX_CHANGE_LISTS; ++list)
            waiting += gfx_changes_pending(list);
        if (shortcuts == GFX_SHORTCUT_ALL) {
            EXPECT_EQ(waiting, 0);
        } else {
            EXPECT_GT(waiting, 0);
        }
        // A new value is drawn again at once.
        set_values(3);
        key_bar_step(0, 200);
        page_frame_step();
        EXPECT_GT(gfx_changes_pending(gfx_change_list_index()), 0);
        present();
        EXPECT_EQ(error_, "");
    }
}

}  // namespace
