/*
 * Runs the simulator's shot and key commands as plain functions with made-up arguments, then
 * checks their exit codes and the files they leave behind. The shot tests write pixels straight
 * into a panel file and decode the resulting PNG; the key test reads the GPIO value files. In
 * these cases 1 means that the device files were missing or unusable, and 2 that the arguments
 * were wrong.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "display/panel_file.h"
#include "sim/cmd/commands.h"
#include "sim/panel/panel_sim.h"
#include "tests/display/display_fixture.h"

namespace {

// Takes the strings by value because argv needs writable characters. The first element is the
// first real argument, not a program name.
int run(SimCommandFn command, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    return command(static_cast<int>(argv.size()), argv.data());
}

struct Png {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Any failure gives an empty picture with width 0, which the size checks of the caller then
// report.
Png read_png(const std::string& path) {
    Png out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return out;
    // The format has to be set before the size is computed: at three bytes a pixel, a 4 by 2
    // picture takes 24 bytes.
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) == 0) return Png{};
    out.width = image.width;
    out.height = image.height;
    return out;
}

TEST(HelmsimShotTest, WritesTheVisiblePanelWithColoursExpandedToEightBits) {
    DeviceRoot root;
    root.make_panel(4, 2);
    const std::string panel = root.at("/dev/fb0");
    // Buffer 1 holds the pattern and is the one shown; buffer 0 stays black.
    {
        FILE* f = std::fopen(panel.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // Two rows of four 5-6-5 pixels. 0x8410 holds red 16, green 32 and blue 16, which widen to
        // 132, 130 and 132; 0x0821 holds 1 in each channel and gives 8, 4 and 8.
        const uint16_t pattern[8] = {0xF800, 0x07E0, 0x001F, 0xFFFF,
                                     0x0000, 0x8410, 0x0821, 0xF81F};
        // The offset counts rows, so 2 is one panel height down.
        const uint32_t yoffset = 2;
        std::fseek(f, offsetof(PanelFileHeader, yoffset), SEEK_SET);
        std::fwrite(&yoffset, 4, 1, f);
        // Buffer 0 takes 4 * 2 pixels of 2 bytes, so buffer 1 starts 16 bytes into the pixels.
        std::fseek(f, PANEL_FILE_PIXELS_OFFSET + 4 * 2 * 2, SEEK_SET);
        std::fwrite(pattern, 2, 8, f);
        std::fclose(f);
    }
    const std::string png = root.at("/shot.png");
    ASSERT_EQ(run(cmd_shot, {root.at(""), png}), 0);

    const Png image = read_png(png);
    EXPECT_EQ(image.width, 4u);
    EXPECT_EQ(image.height, 2u);
    const std::vector<uint8_t> expected = {
        255, 0, 0, 0,   255, 0,   0, 0, 255, 255, 255, 255,  // red, green, blue, white
        0,   0, 0, 132, 130, 132, 8, 4, 8,   255, 0,   255,  // black, grey, darkest, magenta
    };
    EXPECT_EQ(image.rgb, expected);
}

TEST(HelmsimShotTest, RefusesWhatIsNotAPanel) {
    DeviceRoot root;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(cmd_shot, {root.at(""), root.at("/a.png")}), 1);
    write_file(root.at("/dev/fb0"), std::string(5000, '\0'));
    EXPECT_EQ(run(cmd_shot, {root.at(""), root.at("/a.png")}), 1);
    EXPECT_EQ(run(cmd_shot, {root.at("")}), 2);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(file_exists(root.at("/a.png")));
}

TEST(HelmsimKeyTest, KeysAreActiveLowOnTheirLines) {
    DeviceRoot root;
    const int lines[] = {68, 69, 71, 99, 70};
    for (int line : lines)
        write_file(root.at("/sys/class/gpio/gpio" + std::to_string(line) + "/value"), "1");
    for (int key = 1; key <= 5; ++key) {
        SCOPED_TRACE(key);
        const std::string value =
            root.at("/sys/class/gpio/gpio" + std::to_string(lines[key - 1]) + "/value");
        ASSERT_EQ(run(cmd_key, {root.at(""), std::to_string(key), "down"}), 0);
        EXPECT_EQ(read_file(value), "0");
        ASSERT_EQ(run(cmd_key, {root.at(""), std::to_string(key), "up"}), 0);
        EXPECT_EQ(read_file(value), "1");
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(cmd_key, {root.at(""), "6", "down"}), 2);
    EXPECT_EQ(run(cmd_key, {root.at(""), "1", "pressed"}), 2);
    EXPECT_EQ(run(cmd_key, {root.at("/elsewhere"), "1", "down"}), 1);
    testing::internal::GetCapturedStderr();
}

}  // namespace
