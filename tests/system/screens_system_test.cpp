// helmsim tour against the real display: one picture of every page the keys reach.
#include <dirent.h>
#include <png.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/system/system_support.h"

namespace {

std::set<std::string> files_in(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') names.insert(e->d_name);
        }
        closedir(d);
    }
    return names;
}

bool png_size(const std::string& path, uint32_t* w, uint32_t* h) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    *w = img.width;
    *h = img.height;
    png_image_free(&img);
    return true;
}

TEST(ScreensSystem, TheTourSavesOnePictureOfEveryPageItReaches) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(run_program({helmsim(), "root", dir.path()}, &out), 0) << out;
    SimRun run(dir.path(), {"--boat", "cruise"});
    const std::string pictures = dir.at("tour");
    // The boat's data comes late, as on a busy machine: the display is bus off until the tour
    // has waited longer than it ever waited for the data by the clock. No picture may be taken
    // before the data is there.
    ASSERT_TRUE(eventually(
        [&] {
            return run_program({helmsim(), "canfault", dir.path(), "busoff"}, &out) == 0;
        },
        30000))
        << out;
    int code = -1;
    std::string toured;
    std::thread tour([&] {
        code = run_program({helmsim(), "tour", dir.path(), pictures}, &toured);
    });
    sleep_ms(15000);
    EXPECT_TRUE(files_in(pictures).empty()) << "pictures taken without the boat's data";
    EXPECT_EQ(run_program({helmsim(), "canfault", dir.path(), "restore"}, &out), 0) << out;
    tour.join();
    out = toured;
    ASSERT_EQ(code, 0) << out;
    EXPECT_NE(out.find("boat data: the engine speed, the speed over ground, the depth, the first "
                       "fuel tank's level, the first fuel tank's capacity, the first oil tank's "
                       "level\n"),
              std::string::npos)
        << out;

    // Every line that names a picture names one that is there, and nothing else is there.
    std::set<std::string> named;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::string first = line.substr(0, line.find(' '));
        if (first.size() > 4 && first.compare(first.size() - 4, 4, ".png") == 0) {
            EXPECT_TRUE(named.insert(first).second) << "saved twice: " << first;
        }
    }
    EXPECT_EQ(files_in(pictures), named) << out;
    // The home page, and the pages only the tank senders' data leads to.
    for (const char* name : {"21.png", "12.png", "20.png", "14.png"})
        EXPECT_EQ(named.count(name), 1u) << name << "\n" << out;
    std::set<std::string> contents;
    for (const std::string& name : named) {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(png_size(pictures + "/" + name, &w, &h)) << name;
        EXPECT_EQ(w, 320u);
        EXPECT_EQ(h, 240u);
        // Each picture shows something the others do not.
        EXPECT_TRUE(contents.insert(read_file(pictures + "/" + name)).second) << name;
    }

    // The tour ends where it began, on the first home page.
    ASSERT_EQ(run_program({helmsim(), "console", dir.path(), "page"}, &out), 0);
    EXPECT_EQ(out.rfind("page 21 ", 0), 0u) << out;
    EXPECT_EQ(run.stop(), 0);
}

// helmsim root's stored settings are a record the display takes as its own: it starts on the
// stored page and keeps the stored language rather than restoring its defaults.
TEST(ScreensSystem, ARootWithStoredSettingsStartsWithThem) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(
        run_program({helmsim(), "root", dir.path(), "--language", "4", "--start-page", "28"}, &out),
        0)
        << out;
    EXPECT_NE(run_program({helmsim(), "root", dir.at("bad"), "--language", "x"}, &out), 0);
    SimRun run(dir.path());
    std::string page;
    for (int i = 0; i < 300 && page.rfind("page 28 ", 0) != 0; ++i) {
        run_program({helmsim(), "console", dir.path(), "page"}, &page);
        if (page.rfind("page 28 ", 0) != 0) sleep_ms(100);
    }
    EXPECT_EQ(page.rfind("page 28 ", 0), 0u) << page;
    EXPECT_EQ(run.stop(), 0);
    const std::string store = read_file(dir.at("app/data/config/helmdisplay-eeprom.dat"));
    ASSERT_EQ(store.size(), 32768u);
    EXPECT_EQ(store[8], 4);     // language
    EXPECT_EQ(store[173], 28);  // start page
}

}  // namespace
