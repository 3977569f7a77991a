/*
 * Tests the display layer on a simulated panel file: opening, flipping through the buffers,
 * closing, and the lower-level calls that pan and map the panel. What is on show is read back from
 * the file with panel_sim_read, independently of the code under test. Openings that must fail run
 * in a forked child, because lcd_open then ends the whole process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>

#include "display/fb.h"
#include "display/lcd.h"
#include "display/panel_file.h"
#include "sim/panel/panel_sim.h"
#include "tests/display/display_fixture.h"

namespace {

// Rewrites only the header and leaves the pixels and the file length alone, so an edit can make
// the stated geometry disagree with the file.
void patch_header(const std::string& path, const std::function<void(PanelFileHeader&)>& edit) {
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    PanelFileHeader h{};
    ASSERT_EQ(pread(fd, &h, sizeof h, 0), static_cast<ssize_t>(sizeof h));
    edit(h);
    ASSERT_EQ(pwrite(fd, &h, sizeof h, 0), static_cast<ssize_t>(sizeof h));
    close(fd);
}

PanelPicture shown(const DeviceRoot& root) {
    PanelPicture pic;
    EXPECT_TRUE(panel_sim_read(root.at("/dev/fb0").c_str(), &pic));
    return pic;
}

bool all_pixels(const PanelPicture& pic, uint16_t colour) {
    // An empty picture must not pass, and all_of alone is true for an empty range.
    return !pic.pixels.empty() && std::all_of(pic.pixels.begin(), pic.pixels.end(),
                                              [&](uint16_t p) { return p == colour; });
}

class LcdTest : public testing::Test {
  protected:
    void SetUp() override {
        root.make_pwm(4);
        root.make_panel(320, 240);
    }
    // Runs before the root member is destroyed, so the panel file still exists while the display
    // closes. Tests that have already closed it are fine, as a second close does nothing.
    void TearDown() override { lcd_close(); }
    DeviceRoot root;
};

TEST_F(LcdTest, EachFlipPresentsTheBufferDrawnInThatFrame) {
    lcd_open();
    EXPECT_EQ(lcd_width(), 320);
    EXPECT_EQ(lcd_height(), 240);
    const PanelPicture opened = shown(root);
    EXPECT_EQ(opened.yoffset, 0u);

    const uint16_t colours[] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    // Buffers lie 240 rows apart and there are three of them, so the fourth flip comes back to row
    // 0.
    const uint32_t yoffsets[] = {0, 240, 480, 0};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // Fetched anew for every frame, since each flip makes another buffer the one to draw in.
        uint16_t* back = lcd_back_buffer();
        ASSERT_NE(back, nullptr);
        std::fill(back, back + 320 * 240, colours[k]);
        lcd_flip();
        const PanelPicture pic = shown(root);
        EXPECT_EQ(pic.yoffset, yoffsets[k]);
        // Counted from the state after opening, so the test does not depend on how many frames
        // lcd_open itself presents.
        EXPECT_EQ(pic.frames, opened.frames + 1 + k);
        EXPECT_TRUE(all_pixels(pic, colours[k]));
    }
}

TEST_F(LcdTest, CloseShowsBufferZeroInBlackAndLaterFlipsDoNothing) {
    lcd_open();
    // Two flips leave buffer 1 on show at row 240 with buffers 0 and 1 white, so closing has to
    // both blacken buffer 0 and move back to it.
    for (int k = 0; k < 2; ++k) {
        std::fill(lcd_back_buffer(), lcd_back_buffer() + 320 * 240, uint16_t{0xFFFF});
        lcd_flip();
    }
    lcd_close();
    const PanelPicture closed = shown(root);
    EXPECT_EQ(closed.yoffset, 0u);
    EXPECT_TRUE(all_pixels(closed, 0x0000));

    lcd_flip();
    lcd_close();
    // An unchanged frame count proves that neither the late flip nor the second close touched the
    // panel.
    EXPECT_EQ(shown(root).frames, closed.frames);
    EXPECT_EQ(lcd_back_buffer(), nullptr);
}

TEST(LcdOpenTest, APanelThatCannotBeUsedEndsTheProgramWithItsMessage) {
    const std::string no_map = "LCD: Could not mmap() framebuffer /dev/fb0 (Invalid argument)\n";
    // A bad header gives both messages: failing to read the geometry does not end the program, the
    // failed mapping after it does.
    const std::string bad_header = "LCD: FBIOGET_VSCREENINFO failed (Invalid argument)\n" + no_map;
    struct Case {
        const char* name;
        std::function<void(const DeviceRoot&)> make;
        std::string output;
    };
    const Case cases[] = {
        {"no panel", [](const DeviceRoot&) {},
         "LCD: Failed to open framebuffer device /dev/fb0 (No such file or directory)\n"},
        {"not a panel file",
         [](const DeviceRoot& r) { write_file(r.at("/dev/fb0"), std::string(8192, 'x')); },
         "LCD: Failed to open framebuffer device /dev/fb0 (No such device)\n"},
        {"file shorter than its geometry",
         [](const DeviceRoot& r) {
             r.make_panel(320, 240);
             // The header stays whole but only 100 bytes of pixels remain, where three 320 by 240
             // buffers need 460800.
             ASSERT_EQ(truncate(r.at("/dev/fb0").c_str(), PANEL_FILE_PIXELS_OFFSET + 100), 0);
         },
         bad_header},
        {"8 bits per pixel",
         [](const DeviceRoot& r) {
             r.make_panel(320, 240);
             patch_header(r.at("/dev/fb0"), [](PanelFileHeader& h) { h.bits_per_pixel = 8; });
         },
         bad_header},
        {"window wider than the virtual screen",
         [](const DeviceRoot& r) {
             r.make_panel(320, 240);
             patch_header(r.at("/dev/fb0"), [](PanelFileHeader& h) { h.xres = 4000; });
         },
         bad_header},
        {"huge virtual screen",
         [](const DeviceRoot& r) {
             r.make_panel(320, 240);
             patch_header(r.at("/dev/fb0"), [](PanelFileHeader& h) {
                 // At 2 bytes a pixel this width makes a line of 2^32 bytes, which is 0 in 32-bit
                 // arithmetic and would match the line_length of 0. The check must therefore not
                 // wrap.
                 h.xres_virtual = 0x80000000u;
                 h.line_length = 0;
             });
         },
         bad_header},
        {"room for two buffers only",
         [](const DeviceRoot& r) {
             r.make_panel(320, 240);
             // The header is still consistent, so reading it succeeds and just the mapping message
             // appears: three buffers need 720 rows, not 480.
             patch_header(r.at("/dev/fb0"), [](PanelFileHeader& h) { h.yres_virtual = 480; });
         },
         no_map},
        {"panel smaller than the platform's", [](const DeviceRoot& r) { r.make_panel(160, 120); },
         no_map},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRoot root;
        // A new child for each case also keeps display state from leaking into the next. The root
        // belongs to the parent, which removes it even though the child exits early.
        const ChildResult r = run_in_child([&c, &root] {
            make_dirs(root.at("/dev"));
            c.make(root);
            lcd_open();
            // If reached, the child exits with 1 instead of 255 and this text joins its output, so
            // both checks below fail.
            ADD_FAILURE() << "lcd_open returned";
        });
        EXPECT_EQ(r.exit_code, 255);
        EXPECT_EQ(r.output, c.output);
    }
}

TEST(FbFileTest, PanStaysInsideTheVirtualScreenAndCountsFrames) {
    DeviceRoot root;
    root.make_panel(320, 240);
    FbPanel panel;
    ASSERT_TRUE(fb_open(&panel, root.at("/dev/fb0").c_str()));
    fb_var_screeninfo var{};
    ASSERT_EQ(fb_get_var(&panel, &var), 0);
    EXPECT_EQ(var.yres_virtual, 720u);
    EXPECT_EQ(var.bits_per_pixel, 16u);

    // The last valid offset: 480 + 240 visible rows end exactly at row 720, and 481 would go one
    // row past.
    var.yoffset = 480;
    EXPECT_EQ(fb_pan(&panel, &var), 0);
    var.yoffset = 481;
    errno = 0;
    EXPECT_EQ(fb_pan(&panel, &var), -1);
    EXPECT_EQ(errno, EINVAL);
    const PanelPicture pic = shown(root);
    EXPECT_EQ(pic.yoffset, 480u);
    // Only the accepted pan counts as a frame; the refused one left the offset alone too.
    EXPECT_EQ(pic.frames, 1u);

    // The pixel memory ends with the file: a larger mapping is refused, not left to fault.
    EXPECT_EQ(fb_map(&panel, 320 * 720 * 2 + 4096), nullptr);
    void* base = fb_map(&panel, 320 * 720 * 2);
    EXPECT_NE(base, nullptr);
    fb_unmap(base, 320 * 720 * 2);
    fb_close(&panel);
    EXPECT_EQ(panel.fd, -1);
}

}  // namespace
