// lcdflood against a simulated panel file under a device root.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/panel_file.h"
#include "sim/panel/panel_sim.h"
#include "tests/support/test_support.h"

namespace {

// The page is 8 x 4, so pixels 0 to 31 of the file are the ones lcdflood may change.
constexpr uint32_t kW = 8, kH = 4;

// A panel made as helmsim makes it, its pixel memory filled with 0x1111 so that a write beyond
// the first page shows.
void make_panel(const std::string& path) {
    make_dirs(path.substr(0, path.rfind('/')));
    // A failed ASSERT returns from make_panel alone: the test is marked failed, but the caller's
    // next lines still run.
    ASSERT_TRUE(panel_sim_create(path.c_str(), kW, kH));
    std::string bytes = read_file(path);
    // Both bytes of a pixel get 0x11, so it reads 0x1111 in either byte order. The bytes before
    // the offset stay as panel_sim_create wrote them.
    std::fill(bytes.begin() + PANEL_FILE_PIXELS_OFFSET, bytes.end(), '\x11');
    write_file(path, bytes);
}

// Pixels of the panel file's virtual screen, row after row.
std::vector<uint16_t> pixels(const std::string& path) {
    // The file must reach at least PANEL_FILE_PIXELS_OFFSET, since the unsigned subtraction below
    // would wrap for a shorter one.
    const std::string s = read_file(path);
    std::vector<uint16_t> px((s.size() - PANEL_FILE_PIXELS_OFFSET) / 2);
    std::memcpy(px.data(), s.data() + PANEL_FILE_PIXELS_OFFSET, px.size() * 2);
    return px;
}

struct ToolRun {
    int status;
    std::string out;
};

// args goes to the shell unquoted: "" passes no argument at all and "1f extra args" passes three.
// The root is set in the environment of this one command.
ToolRun lcdflood(const std::string& root, const std::string& args) {
    ToolRun r{-1, ""};
    r.status = run_shell_command("env HELMDISPLAY_ROOT='" + root + "' " +
                                     binary_path("tools/lcdflood/lcdflood") + " " + args,
                                 &r.out);
    return r;
}

TEST(Lcdflood, FillsTheFirstPageWithTheLow16BitsOfTheColour) {
    TempDir root;
    const std::string fb = root.at("dev/fb0");
    struct Case {
        const char* arg;
        uint16_t colour;
    };
    // 0x12345 keeps its low 16 bits, 0x2345; "zz" has no hex digit and gives 0; words after the
    // first are ignored. The first element names Case because the list's type is deduced from it.
    for (const Case& c : {Case{"F800", 0xF800},
                          {"0x07E0", 0x07E0},
                          {"001F", 0x001F},
                          {"FFFF", 0xFFFF},
                          {"12345", 0x2345},
                          {"zz", 0x0000},
                          {"1f extra args", 0x001F}}) {
        SCOPED_TRACE(c.arg);
        // A fresh panel for each case, so that a colour left by the case before cannot pass for
        // this one's.
        make_panel(fb);
        const ToolRun r = lcdflood(root.path(), c.arg);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        const auto px = pixels(fb);
        for (uint32_t i = 0; i < px.size(); ++i) {
            ASSERT_EQ(px[i], i < kW * kH ? c.colour : 0x1111) << i;
        }
    }
}

TEST(Lcdflood, UsageAndFailures) {
    TempDir root;
    ToolRun r = lcdflood(root.path(), "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Usage: lcdflood RGB_16_HEX\n");
    EXPECT_FALSE(file_exists(root.at("dev/fb0")));

    r = lcdflood(root.path(), "F800");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out,
              "LCD: Failed to open framebuffer device /dev/fb0 (No such file or directory)\n");

    // The failures go one stage deeper each time: here the file opens, but its 100 bytes yield no
    // screen information.
    write_file(root.at("dev/fb0"), std::string(100, 'x'));  // not a panel
    r = lcdflood(root.path(), "F800");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "LCD: Could not read the screen information of /dev/fb0 (Invalid argument)\n");

    make_panel(root.at("dev/fb0"));
    const std::string whole = read_file(root.at("dev/fb0"));
    // The part before the pixels is whole, so the screen information is read; the 10 bytes after
    // it hold only 5 pixels, and the mapping is refused.
    write_file(root.at("dev/fb0"), whole.substr(0, PANEL_FILE_PIXELS_OFFSET + 10));  // cut short
    r = lcdflood(root.path(), "F800");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "LCD: Could not mmap() framebuffer /dev/fb0 (Invalid argument)\n");
}

}  // namespace
