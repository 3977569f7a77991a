/*
 * Checks show_blink_colour through its effect on a simulated panel, a file at /dev/fb0 under a
 * temporary device root. Each test prepares or damages the file, calls the function and then reads
 * the header and raw pixels back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/startup.h"
#include "display/panel_file.h"
#include "sim/panel/panel_sim.h"
#include "tests/display/display_fixture.h"

namespace {

// Every 16-bit pixel of the virtual screen, straight from the file.
std::vector<uint16_t> all_pixels(const DeviceRoot& root) {
    const std::string bytes = read_file(root.at("/dev/fb0"));
    // The file must reach at least to the pixel offset, or the unsigned subtraction would wrap to
    // a huge count.
    std::vector<uint16_t> px((bytes.size() - PANEL_FILE_PIXELS_OFFSET) / 2);
    std::memcpy(px.data(), bytes.data() + PANEL_FILE_PIXELS_OFFSET, px.size() * 2);
    return px;
}

void set_yoffset(const DeviceRoot& root, uint32_t yoffset) {
    const int fd = open(root.at("/dev/fb0").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, &yoffset, 4, offsetof(PanelFileHeader, yoffset)), 4);
    close(fd);
}

TEST(BlinkTest, FillsTheFirstPanelAndShowsIt) {
    DeviceRoot root;
    root.make_panel(32, 24);
    // Row 48 is the third 24-row buffer, so the later check for 0 proves that the call moved the
    // view.
    set_yoffset(root, 48);
    show_blink_colour(0xF800);

    PanelPicture pic;
    ASSERT_TRUE(panel_sim_read(root.at("/dev/fb0").c_str(), &pic));
    EXPECT_EQ(pic.yoffset, 0u);
    const std::vector<uint16_t> px = all_pixels(root);
    ASSERT_EQ(px.size(), 32u * 72u);
    const std::vector<uint16_t> red(32 * 24, 0xF800);
    EXPECT_EQ(std::vector<uint16_t>(px.begin(), px.begin() + 32 * 24), red);
    EXPECT_EQ(std::count(px.begin() + 32 * 24, px.end(), 0), 32 * 48);
}

TEST(BlinkTest, AMissingOrBrokenPanelIsLeftAlone) {
    DeviceRoot root;
    testing::internal::CaptureStdout();
    show_blink_colour(0xFFFF);
    root.make_panel(32, 24);
    const std::string path = root.at("/dev/fb0");
    // This keeps the header but only one byte for each pixel of the first panel, half of what it
    // needs.
    ASSERT_EQ(truncate(path.c_str(), PANEL_FILE_PIXELS_OFFSET + 32 * 24), 0);
    const std::string before = read_file(path);
    show_blink_colour(0xFFFF);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read_file(path), before);
}

}  // namespace
