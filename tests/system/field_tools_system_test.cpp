// helmsim as a field engineer works a running display: the boat changed while it runs, values
// sampled by name, traffic decoded, the nodes listed, pictures taken on a clock, and the window
// that saves its panel, names the root and says when the display has stopped.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/system/system_support.h"

namespace {

std::string console(const std::string& root, const std::string& line) {
    std::string out;
    run_program({helmsim(), "console", root, line}, &out);
    return out;
}

// Every line of text that holds word.
size_t lines_with(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

TEST(FieldTools, TheBoatChangedWhileItRunsAndWatchedByName) {
    TempDir dir;
    std::string out;
    const std::string root = dir.at("root");
    ASSERT_EQ(run_program({helmsim(), "root", root}, &out), 0) << out;
    SimRun run(root, {"--boat", "cruise", "--no-ioboard"});
    ASSERT_TRUE(eventually(
        [&] {
            return console(root, "live engine_speed").find("engine_speed valid 1 value 4400 rpm") !=
                   std::string::npos;
        },
        30000))
        << run.output();

    // Sampled by name into a file for a report.
    const std::string csv = dir.at("values.csv");
    EXPECT_EQ(run_program({helmsim(), "live", root, "engine_speed", "sog", "depth:0", "--every",
                           "0.2", "--count", "2", "--csv", csv},
                          &out),
              0)
        << out;
    EXPECT_EQ(lines_with(out, "  engine_speed:0 4400 rpm  sog:0 24.9484 kn  depth:0 18.4 m"), 2u)
        << out;
    const std::string table = read_file(csv);
    EXPECT_EQ(table.rfind("time,seconds,engine_speed:0 (rpm),sog:0 (kn),depth:0 (m)\n", 0), 0u)
        << table;
    EXPECT_EQ(lines_with(table, ",4400,24.9484,18.4\n"), 2u) << table;

    // The engines, the GPS and the sounder as a timeline would change them.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"rpm", "3000"}, {"knots", "10"}, {"depth", "3.5"}}) {
        std::vector<std::string> argv = {helmsim(), "node", root};
        argv.insert(argv.end(), words.begin(), words.end());
        EXPECT_EQ(run_program(argv, &out), 0) << out;
    }
    EXPECT_TRUE(eventually(
        [&] {
            return console(root, "live engine_speed").find("value 3000 rpm") != std::string::npos &&
                   console(root, "live sog").find("value 9.9716 kn") != std::string::npos;
        },
        20000));
    EXPECT_EQ(run_program({helmsim(), "candump", root, "--decode", "--pgn", "128267", "--count",
                           "1", "--seconds", "30"},
                          &out),
              0)
        << out;
    EXPECT_NE(out.find(" can1 128267 (water depth) from 0x51: depth:0 3.5 m\n"), std::string::npos)
        << out;
    EXPECT_EQ(run_program({helmsim(), "node", root, "rpm", "17000"}, &out), 1);
    EXPECT_NE(out.find("helmsim node: rpm takes 0 to 16000"), std::string::npos) << out;

    // The nodes of the boat and the display among them, each with what it is.
    EXPECT_EQ(run_program({helmsim(), "nodes", root}, &out), 0) << out;
    for (const char* says :
         {"0x20 NAME", "model \"Outboard EMM G2\"", "127488 engine parameters, rapid update x",
          "0x80 NAME", "model \"KIVO Touch 3.5C\", software \"2.70\"", "0x72 NAME"})
        EXPECT_NE(out.find(says), std::string::npos) << says << "\n" << out;

    // Pictures on a clock while the display runs.
    EXPECT_EQ(
        run_program(
            {helmsim(), "shot", root, dir.at("clock.png"), "--every", "0.2", "--count", "2"}, &out),
        0)
        << out;
    EXPECT_EQ(out, dir.at("clock-0001.png") + "\n" + dir.at("clock-0002.png") + "\n");
    for (const char* n : {"clock-0001.png", "clock-0002.png"})
        EXPECT_EQ(read_file(dir.at(n)).substr(1, 3), "PNG") << n;

    // The engines stopped: their values age out as those of a silent module do.
    EXPECT_EQ(run_program({helmsim(), "node", root, "running", "no"}, &out), 0) << out;
    EXPECT_TRUE(eventually(
        [&] {
            return console(root, "live engine_speed").find("engine_speed valid 0") !=
                   std::string::npos;
        },
        20000));

    EXPECT_EQ(run.stop(), 0) << run.output();
    EXPECT_EQ(run_program({helmsim(), "live", root, "sog", "--count", "1"}, &out), 1);
    EXPECT_NE(out.find("helmsim live: no display is running under " + root), std::string::npos)
        << out;
    EXPECT_EQ(run_program({helmsim(), "shot", root, dir.at("late.png"), "--every", "1"}, &out), 1);
    EXPECT_NE(out.find("helmsim shot: no display is running under"), std::string::npos) << out;
}

// A program in the background, stopped with the test.
class Background {
  public:
    Background(const std::vector<std::string>& argv, const std::string& log) {
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            die_with_parent(parent);
            if (freopen(log.c_str(), "w", stdout) == nullptr) _exit(126);
            dup2(1, 2);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Background() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

  private:
    pid_t pid_ = -1;
};

// The program's path on PATH, "" when it is not there.
std::string which(const char* program) {
    std::string out;
    if (run_program({"/bin/sh", "-c", std::string("command -v ") + program}, &out) != 0) return "";
    return out.substr(0, out.find('\n'));
}

std::string pngs_in(const std::string& folder) {
    std::string found;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0) found = folder + "/" + n;
        }
        closedir(d);
    }
    return found;
}

TEST(FieldTools, TheWindowSavesItsPanelNamesItsRootAndSaysWhenTheDisplayStopped) {
    const std::string xvfb = which("Xvfb");
    const std::string xdotool = which("xdotool");
    if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
    TempDir dir;
    std::string out;
    const std::string root = dir.at("root");
    ASSERT_EQ(run_program({helmsim(), "root", root}, &out), 0) << out;
    // A display number of its own, so that tests running at once do not meet.
    const std::string display = ":" + std::to_string(100 + getpid() % 800);
    Background x({xvfb, display, "-screen", "0", "1366x768x24", "-nolisten", "tcp"},
                 dir.at("xvfb.log"));
    setenv("DISPLAY", display.c_str(), 1);
    SimRun run(root, {"--boat", "dock", "--no-ioboard"});
    ASSERT_TRUE(eventually([&] { return !console(root, "frames").empty(); }, 30000))
        << run.output();
    const std::string shots = dir.at("shots");
    make_dirs(shots);
    Background view({"/bin/sh", "-c", "cd " + shots + " && exec " + helmsim() + " view " + root},
                    dir.at("view.log"));
    const std::string title = "helmsim view: " + root + " - helmdisplay Teldo355 (product 0)";
    std::string window;
    ASSERT_TRUE(eventually(
        [&] {
            return run_program({xdotool, "search", "--name", "^helmsim view: " + root}, &window) ==
                   0;
        },
        30000))
        << read_file(dir.at("view.log")) << read_file(dir.at("xvfb.log"));
    window = window.substr(0, window.find('\n'));
    EXPECT_EQ(run_program({xdotool, "getwindowname", window}, &out), 0);
    EXPECT_EQ(out, title + "\n");
    EXPECT_EQ(run_program({xdotool, "getwindowgeometry", window}, &out), 0);
    EXPECT_NE(out.find("Geometry: 696x552"), std::string::npos) << "twice the panel: " << out;

    // F12 saves the panel, as the display shows it, in the folder the window was started in.
    EXPECT_EQ(run_program({xdotool, "windowfocus", "--sync", window}, &out), 0) << out;
    EXPECT_EQ(run_program({xdotool, "key", "F12"}, &out), 0) << out;
    // The window says it saved the file once the file is whole; it may be seen before that.
    ASSERT_TRUE(eventually(
        [&] {
            return read_file(dir.at("view.log")).find("helmsim view: saved helmsim-") !=
                       std::string::npos &&
                   !pngs_in(shots).empty();
        },
        30000))
        << read_file(dir.at("view.log"));
    const std::string png = read_file(pngs_in(shots));
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x01\x40\0\0\0\xF0", 8)) << "320 x 240";

    EXPECT_EQ(run.stop(), 0) << run.output();
    EXPECT_TRUE(eventually(
        [&] {
            return run_program({xdotool, "getwindowname", window}, &out) == 0 &&
                   out.find("helmdisplay stopped, its last picture") != std::string::npos;
        },
        20000))
        << out;
    unsetenv("DISPLAY");
}

}  // namespace
