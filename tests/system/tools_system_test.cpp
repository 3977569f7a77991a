// helmsim as a field engineer uses it: a mistake on the command line, in a boat file or in an
// input is refused with its reason before anything runs, and a root that is running is not
// taken over by a second run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/system/system_support.h"

namespace {

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> w;
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = line.find(' ', at);
        w.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return w;
}

// Each is refused before any peer or display starts: no run leaves a trace under the root, and
// none takes long (a line that ran would have run for ever, or 20 s).
TEST(HelmsimTools, MistakesAreRefusedWithTheirReasonBeforeAnythingRuns) {
    TempDir dir;
    std::string out;
    const std::string root = dir.at("root");
    ASSERT_EQ(run_program({helmsim(), "root", root}, &out), 0) << out;
    const std::string touch = dir.at("touch");
    ASSERT_EQ(run_program({helmsim(), "root", touch, "--product", "256"}, &out), 0) << out;
    make_dirs(dir.at("folder"));
    write_file(dir.at("fault.boat"), "[timeline]\n1 = fault 99999 3 on\n");
    write_file(dir.at("board.boat"), "# a board fault\n[timeline]\n2 = ioboard silent\n");
    write_file(dir.at("empty.rec"), "# helmsim recording: nothing after this\n");
    write_file(dir.at("short.bin"), std::string(10, '\xFF'));
    const std::string d = dir.path() + "/";
    const struct {
        std::string line;
        int code;
        std::string says;
    } cases[] = {
        {"--help", 0, "usage: helmsim COMMAND ARGS"},
        {"help run", 0, "  --no-ioboard "},
        {"root --help", 0, "usage: helmsim root DIR"},
        {"root " + d + "new --product 7", 2, "--product takes 0 or 256, not '7'"},
        {"run " + root + " --boot twin", 2, "helmsim run: unknown option '--boot'"},
        {"run " + root + " --seconds 20 --fault", 2, "helmsim run: --fault takes GROUP:CODE"},
        {"run " + root + " --fault 99:3", 2, "--fault takes GROUP:CODE, a group 0..31"},
        {"run " + root + " --boat " + d + "folder", 2, "folder: it is a directory"},
        {"run " + root + " --boat /dev/zero", 2, "/dev/zero: it is not a file or a pipe"},
        {"run " + root + " --boat " + d + "fault.boat", 2,
         "fault.boat:2: fault takes GROUP (0..31), CODE (1..232)"},
        {"run " + root + " --boat " + d + "board.boat --no-ioboard", 2,
         "board.boat:3: the run has no I/O board (--no-ioboard)"},
        {"run " + d + "folder", 2, "is not a device root"},
        {"record " + root + " --seconds 2", 2, "helmsim record: missing OUT"},
        {"record " + root + " " + d + "folder", 2, "cannot write " + d + "folder"},
        {"replay " + root + " /nonexistent", 2, "cannot read /nonexistent: No such file"},
        {"replay " + root + " /dev/zero", 2, "/dev/zero: it is not a file or a pipe"},
        {"replay " + root + " " + d + "empty.rec", 2, "holds no line of a recording"},
        {"canplay " + root + " /dev/zero", 1, "cannot read /dev/zero: it is not a file"},
        {"canplay " + root + " x.log can7", 2, "no bus 'can7' (can0 or can1)"},
        {"candump " + root + " --format json", 2, "--format takes candump or messages"},
        {"fault " + root + " 99 3 on", 2, "GROUP is 0..31, not '99'"},
        {"view " + root + " --scale 9", 2, "--scale takes 1 to 8"},
        {"firmware " + d + "f.bin --code 999999999", 2, "--code takes 0 to 31995 bytes"},
        {"peers --can can9", 1, "no CAN interface can9"},
        {"peers --serial /dev/null --firmware " + d + "short.bin", 2,
         "short.bin is no firmware image: it holds 10 bytes, not 33792"},
        {"key " + touch + " 1 tap", 1, "is a touch unit (product 256): it has no front keys"},
        {"key " + root + " 6 tap", 2, "N is 1..5"},
        {"ioboard " + root, 2, "missing COMMAND"},
        {"run " + root + " --can nosuchcan7", 2, "helmsim run: no CAN interface nosuchcan7"},
        {"run " + root + " --can vcan0 --replay " + d + "empty.rec", 2,
         "a run on a CAN interface neither records nor replays"},
        {"record " + root + " " + d + "x.rec --can vcan0", 2, "unknown option '--can'"},
        {"candump " + root + " can1,18EEFF00:1FFFFG00", 2, "'18EEFF00:1FFFFG00' is no filter"},
        {"candump " + root + " --pgn 300000", 2, "--pgn takes a PGN, not '300000'"},
        {"candump " + root + " --decode --format messages", 2, "--decode is a format of its own"},
        {"live " + root + " engine_speed speed", 2, "'speed' is no live value"},
        {"live " + root + " sog:4", 2, "'sog:4' is no live value"},
        {"shot " + root + " " + d + "s.png --count 2", 2, "--count counts the pictures of --every"},
        {"convert " + d + "empty.rec " + d + "out.log", 2, "missing --format"},
        {"nodes " + root + " can2", 2, "no bus 'can2' (can0 or can1)"},
        {"canplay " + root + " x.log --skip-source 0x1FF", 2, "--skip-source takes an address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> argv = {helmsim()};
        for (const std::string& w : words(c.line))
            argv.push_back(w);
        EXPECT_EQ(run_program_bounded(argv, &out, 20000), c.code) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(out.find("Shutdown"), std::string::npos) << "no display ran: " << out;
    }
    // Run in the folder where a mistaken word would become a file.
    for (const std::string& line :
         {std::string("root --help"), "record " + root + " --seconds 2"}) {
        SCOPED_TRACE(line);
        run_program_bounded({"/bin/sh", "-c", "cd " + d + " && exec " + helmsim() + " " + line},
                            &out, 20000);
    }
    EXPECT_FALSE(file_exists(d + "--help")) << "no root named after an option";
    EXPECT_FALSE(file_exists(d + "--seconds")) << "no recording named after an option";
    EXPECT_FALSE(file_exists(d + "f.bin"));
    EXPECT_FALSE(file_exists(root + "/run/can1.interface")) << "no run went onto an interface";
    EXPECT_FALSE(file_exists(root + "/run/helmdisplay.pid"));
}

// With no device root, helmsim peers is worked through its standard input: each line is
// carried out as a boat file's timeline line and answered, the board's included, and a
// mistake is answered with its reason.
TEST(HelmsimTools, PeersCarryOutTheLinesOfTheirStandardInput) {
    // The lines are in a file before the peers start, so that their one second is all theirs
    // however late a pipe's writer would run on a busy machine.
    TempDir dir;
    const std::string lines = dir.at("lines");
    std::string out;
    EXPECT_EQ(
        run_program_bounded(
            {"/bin/sh", "-c",
             "printf 'ioboard outputs\\n\\nioboard battery 99\\nnode x\\n' > " + lines +
                 " && exec " + helmsim() + " peers --serial /dev/ptmx --seconds 1 < " + lines},
            &out, 20000),
        0)
        << out;
    EXPECT_NE(out.find("helmsim peers: ioboard outputs: ok 00 00 00 00 00 00 00 00\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("helmsim peers: ioboard battery 99: error: battery takes VOLTS (0..60)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("helmsim peers: node x: error no node of the boat takes 'node'"),
              std::string::npos)
        << out;
}

// A second run of a live root is refused and the first keeps its sockets; the tools that need
// a running display say when it is gone.
TEST(HelmsimTools, ARunningRootIsNotTakenOverAndToolsSayWhenItIsGone) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(run_program({helmsim(), "root", dir.path()}, &out), 0) << out;
    SimRun run(dir.path(), {"--boat", "dock"});
    ASSERT_GT(run.display_pid(), 0) << run.output();
    ASSERT_TRUE(eventually(
        [&] {
            return run_program({helmsim(), "console", dir.path(), "version"}, &out) == 0;
        },
        30000))
        << out;

    EXPECT_EQ(run_program_bounded({helmsim(), "run", dir.path(), "--seconds", "20"}, &out, 20000),
              1)
        << out;
    EXPECT_NE(out.find("is in use by the helmsim run of process " +
                       std::to_string(run.helmsim_pid()) + "; stop that one first"),
              std::string::npos)
        << out;
    EXPECT_EQ(run_program({helmsim(), "console", dir.path(), "version"}, &out), 0)
        << "the first run's console is still there: " << out;

    // canplay takes its recording from a pipe.
    write_file(dir.at("frames.log"),
               "(0000000001.000000) can1 18EEFF80#0011\n(0000000001.001000) can1 18EEFF80#0012\n");
    EXPECT_EQ(run_program({"/bin/sh", "-c",
                           "cat " + dir.at("frames.log") + " | " + helmsim() + " canplay " +
                               dir.path() + " - --fast"},
                          &out),
              0)
        << out;
    EXPECT_NE(out.find("canplay: 2 frames sent, 0 lines skipped"), std::string::npos) << out;

    EXPECT_EQ(run_program({helmsim(), "shot", dir.path(), dir.at("live.png")}, &out), 0);
    EXPECT_EQ(out, "") << "a running display's panel";

    // candump listens until the bus goes with the run.
    int dump_code = -1;
    std::string dump_err;
    std::thread dumper([&] {
        dump_code = run_program_bounded(
            {"/bin/sh", "-c",
             helmsim() + " candump " + dir.path() + " --seconds 120 >" + dir.at("dump.txt")},
            &dump_err, 150000);
    });
    EXPECT_TRUE(eventually(
        [&] { return read_file(dir.at("dump.txt")).find('\n') != std::string::npos; }, 30000))
        << "the boat's frames reach candump";
    EXPECT_EQ(run.stop(), 0) << run.output();
    dumper.join();
    EXPECT_EQ(dump_code, 1) << dump_err;
    EXPECT_NE(dump_err.find("helmsim candump: the bus under " + dir.path() + " went away after"),
              std::string::npos)
        << dump_err;

    EXPECT_EQ(run_program({helmsim(), "shot", dir.path(), dir.at("last.png")}, &out), 0) << out;
    EXPECT_NE(out.find("no display is running under " + dir.path() + ": " + dir.at("last.png") +
                       " is the last picture its panel showed"),
              std::string::npos)
        << out;
    // The root is free again once its run has ended.
    EXPECT_EQ(run_program_bounded({helmsim(), "run", dir.path(), "--seconds", "1", "--no-ioboard"},
                                  &out, 60000),
              0)
        << out;
}

}  // namespace
