// A boat of the field engineer's own under "helmsim run --boat FILE": its nodes on the bus, its
// timeline carried out on the display it runs, and a mistake stopping the run at its line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/system/system_support.h"

namespace {

// Runs helmsim with boat files written into a fresh device root and checks what it reports. One
// test lets a timeline play to its last entry, then asks the console and the nodes for the result;
// the other feeds in files with one mistake each and expects a failing exit and the matching
// message. The helper here runs one helmsim command to its end and returns its output without the
// exit code, so its callers judge by the text alone.
std::string sim(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {helmsim()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    run_program(argv, &out);
    return out;
}

TEST(BoatFileRun, TheTimelineReachesTheDisplayAndTheFileDecidesTheNodes) {
    TempDir dir;
    std::string made;
    ASSERT_EQ(run_program({helmsim(), "root", dir.path()}, &made), 0) << made;
    const std::string boat = dir.at("harbour.boat");
    write_file(boat,
               "description = one engine, a fault after a second\n"
               "engines = 1\n"
               "rpm = 2500\n"
               "absent = display2\n"
               "[tank fuel1]\n"
               "type = fuel\n"
               "instance = 4\n"
               "level = 30\n"
               "[timeline]\n"
               "1 = fault 16 3 on\n"
               "1.5 = steering refuse on\n"
               "2 = ioboard battery 11.5\n"
               "2.5 = fuel1 level 20\n");
    SimRun run(dir.path(), {"--boat", boat});
    ASSERT_TRUE(run.wait_for_output("2.5 s: fuel1 level 20: ok", 30000)) << run.output();
    EXPECT_NE(run.output().find("2.0 s: ioboard battery 11.5: ok"), std::string::npos);
    EXPECT_NE(run.output().find("1.0 s: fault 16 3 on: ok"), std::string::npos);
    EXPECT_NE(run.output().find("1.5 s: steering refuse on: ok"), std::string::npos);
    // The engine module's fault, as the display lists it.
    bool listed = false;
    for (int i = 0; i < 600 && !listed; ++i) {
        listed =
            sim({"console", dir.path(), "faults"}).find("group 0x10 code 3") != std::string::npos;
        if (!listed) sleep_ms(50);
    }
    EXPECT_TRUE(listed);
    // The one tank sender of the file; the second display is left off the bus.
    const std::string fuel1 = sim({"node", dir.path(), "fuel1", "status"});
    EXPECT_NE(fuel1.find("fuel1 fuel instance 4"), std::string::npos) << fuel1;
    EXPECT_NE(fuel1.find("level 20"), std::string::npos) << "drained by the timeline: " << fuel1;
    // A node the boat lacks is refused with the nodes it has.
    const std::string nodes = "; nodes: engine gps depth compass steering throttle fuel1\n";
    EXPECT_EQ(sim({"node", dir.path(), "oil1", "status"}),
              "helmsim node: no node of the boat takes 'oil1'" + nodes);
    EXPECT_EQ(sim({"node", dir.path(), "backlight", "50"}),
              "helmsim node: no node of the boat takes 'backlight'" + nodes);
    EXPECT_EQ(run.stop(), 0);
}

TEST(BoatFileRun, AMistakeStopsTheRunBeforeTheDisplayStarts) {
    TempDir dir;
    std::string made;
    ASSERT_EQ(run_program({helmsim(), "root", dir.path()}, &made), 0) << made;
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"engines = 1\nrpm = 4400\nknots = lots\n", "bad.boat:3: knots takes 0 to 150"},
        {"[timeline]\n5 = winch out\n", "bad.boat:2: no node of the boat takes 'winch'"},
        {"absent = radar\n", "absent names 'radar', not a node of the boat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string boat = dir.at("bad.boat");
        write_file(boat, c.text);
        std::string out;
        // The --seconds limit ends a run that starts in spite of the mistake, so the case fails on
        // its checks instead of hanging.
        EXPECT_NE(
            run_program_bounded({helmsim(), "run", dir.path(), "--boat", boat, "--seconds", "20"},
                                &out, 60000),
            0);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(out.find("Shutdown"), std::string::npos) << "the display never started";
    }
}

}  // namespace
