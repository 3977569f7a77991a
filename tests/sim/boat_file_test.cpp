// Boat files: the built-in boats as the files carry them, and the mistakes a field engineer
// makes, each reported at its line.
#include <gtest/gtest.h>

#include <string>

#include "sim/nodes/boats.h"
#include "sim/nodes/node.h"
#include "tests/support/test_support.h"

namespace {

// Loads each built-in boat by name through boat_load and compares it with a table of literal
// values. The table repeats what the boat files say, so a changed figure in a boat file fails here
// until its row follows.
TEST(BoatFile, TheBuiltInBoatsAreTheFilesInTheTree) {
    const struct {
        const char* name;
        int engines;
        bool running;
        int generation;
        double rpm, knots, fuel_rate, depth;
        bool throttle_65288;
        size_t tanks;
        float battery;
    } boats[] = {
        {"dock", 1, false, 2, 0, 0, 0, 2.6, false, 3, 12.4f},
        {"cruise", 1, true, 2, 4400, 25, 28, 18.4, false, 3, 13.8f},
        {"twin", 2, true, 2, 4000, 30, 24, 18.4, true, 3, 13.8f},
        {"gen1", 1, true, 1, 3500, 20, 18, 18.4, false, 8, 13.8f},
        {"empty", 1, true, 2, 0, 0, 0, 2.6, false, 0, 12.6f},
    };
    // Ties the table to the built-in list by count: a boat added without a row fails here, since
    // the loop below only visits the rows.
    EXPECT_EQ(boat_builtin_names().size(), std::size(boats));
    for (const auto& e : boats) {
        SCOPED_TRACE(e.name);
        BoatScenario b;
        std::string why;
        // The ASSERT leaves the whole test, not just this turn of the loop, so after a boat that
        // does not load the later rows go unchecked. The trace names the boat.
        ASSERT_TRUE(boat_load(e.name, &b, &why)) << why;
        EXPECT_EQ(b.name, e.name);
        EXPECT_FALSE(b.description.empty());
        EXPECT_EQ(b.engines, e.engines);
        EXPECT_EQ(b.running, e.running);
        EXPECT_EQ(b.generation, e.generation);
        EXPECT_DOUBLE_EQ(b.rpm, e.rpm);
        EXPECT_DOUBLE_EQ(b.knots, e.knots);
        EXPECT_DOUBLE_EQ(b.fuel_rate, e.fuel_rate);
        EXPECT_DOUBLE_EQ(b.depth, e.depth);
        EXPECT_EQ(b.throttle_65288, e.throttle_65288);
        EXPECT_EQ(b.tanks.size(), e.tanks);
        EXPECT_FLOAT_EQ(b.ioboard.battery, e.battery);
        // A built-in boat holds its figures steady: a timeline entry in one of them fails here.
        EXPECT_TRUE(b.timeline.empty());
    }
    // The tank senders of the first generation, as the display's tank pages list them.
    BoatScenario gen1;
    std::string why;
    ASSERT_TRUE(boat_load("gen1", &gen1, &why));
    EXPECT_EQ(gen1.tanks[3].bus_name, "fuel4");
    EXPECT_EQ(gen1.tanks[3].instance, 3);
    // Capacity is held in tenths of the unit written in a boat file, so 1500 stands for 150; the
    // next test reads 150.5 as 1505.
    EXPECT_EQ(gen1.tanks[3].capacity, 1500u);
    // 4 is the number that "type = oil" is read as, which the next test shows with its tank oil1.
    EXPECT_EQ(gen1.tanks[7].type, 4);
    EXPECT_DOUBLE_EQ(gen1.tanks[7].percent, 60);
    // The empty boat puts no node on the bus.
    BoatScenario empty;
    ASSERT_TRUE(boat_load("empty", &empty, &why)) << why;
    // The table above still expects one running engine for this boat, so the engine count alone
    // does not tell whether an engine node is on the bus.
    EXPECT_TRUE(boat_node_names(empty).empty());
}

// Reads one file that uses the top-level keys and the tank, ioboard and timeline sections
// together, with the looser spellings mixed in: a comment after a value, no spaces around '=', a
// blank line, and values left out so that their defaults show.
TEST(BoatFile, AFileOfEverySection) {
    TempDir dir;
    const std::string path = dir.at("harbour-test.boat");
    write_file(path,
               "# a boat of the field\n"
               "description = port engine stalls  # after a minute\n"
               "engines = 2\n"
               "rpm = 3200.5\n"
               "knots=12\n"
               "throttle = 65288\n"
               "absent = display2 compass\n"
               "\n"
               "[tank fuel1]\n"
               "type = fuel\n"
               "instance = 2\n"
               "level = 12.5\n"
               "capacity = 150.5\n"
               "[tank oil1]\n"
               "type = oil\n"
               "[ioboard]\n"
               "battery = 11.9\n"
               "voltages = 12 5\n"
               "switches = on off on\n"
               "[timeline]\n"
               "60 = fault 16 3 on\n"
               "0.5 = steering refuse on\n"
               "60 = ioboard silent\n");
    BoatScenario b;
    std::string why;
    ASSERT_TRUE(boat_load(path, &b, &why)) << why;
    // The name comes from the file name without its folder and the .boat ending, while source
    // keeps the path as it was given.
    EXPECT_EQ(b.name, "harbour-test");
    EXPECT_EQ(b.source, path);
    // The comment after the value is cut off together with the spaces before it.
    EXPECT_EQ(b.description, "port engine stalls");
    EXPECT_EQ(b.engines, 2);
    EXPECT_DOUBLE_EQ(b.rpm, 3200.5);
    EXPECT_DOUBLE_EQ(b.knots, 12);
    EXPECT_TRUE(b.throttle_65288);
    EXPECT_EQ(b.absent, (std::vector<std::string>{"display2", "compass"}));
    ASSERT_EQ(b.tanks.size(), 2u);
    EXPECT_EQ(b.tanks[0].instance, 2);
    EXPECT_DOUBLE_EQ(b.tanks[0].percent, 12.5);
    EXPECT_EQ(b.tanks[0].capacity, 1505u);
    EXPECT_EQ(b.tanks[1].type, 4);
    // Places count from 0 and across types: oil1 is the only oil tank but the second tank of the
    // file, so it gets 1.
    EXPECT_EQ(b.tanks[1].instance, 1) << "a tank without an instance takes its place in the file";
    EXPECT_FLOAT_EQ(b.ioboard.battery, 11.9f);
    EXPECT_FLOAT_EQ(b.ioboard.voltages[1], 5.0f);
    // The file gives two voltages and three switches; the places it leaves out read as 0 V and
    // off.
    EXPECT_FLOAT_EQ(b.ioboard.voltages[2], 0.0f);
    EXPECT_EQ(b.ioboard.switches, (std::array<bool, 4>{true, false, true, false}));
    // In time order; lines of one instant in the file's order.
    ASSERT_EQ(b.timeline.size(), 3u);
    // Times are written in seconds and kept in milliseconds, so 0.5 becomes 500. This entry is
    // second in the file but first in time.
    EXPECT_EQ(b.timeline[0].at_ms, 500u);
    // Each entry keeps its line of the file through the sorting, so it can still be traced back to
    // the text.
    EXPECT_EQ(b.timeline[0].line, 22);
    EXPECT_EQ(b.timeline[1].words, (std::vector<std::string>{"fault", "16", "3", "on"}));
    EXPECT_EQ(b.timeline[2].words[0], "ioboard");
}

TEST(BoatFile, EveryMistakeIsReportedAtItsLine) {
    const struct {
        const char* text;
        // May be cut short, since only the beginning is compared: "1: rpm takes" is enough for the
        // longer text.
        const char* message;  // after "FILE:"
    } cases[] = {
        {"engines = 5\n", "1: engines takes 1 to 4"},
        {"engines = 1\nengines = 2\n", "2: engines given twice"},
        {"rpm = fast\n", "1: rpm takes 0 to 16000"},
        {"rpm = 4400rpm\n", "1: rpm takes"},
        {"running = maybe\n", "1: running takes yes or no"},
        {"# fine\n\nspeed = 25\n", "3: unknown key 'speed'"},
        {"engines 2\n", "1: expected KEY = VALUE"},
        {"= 2\n", "1: a key before '='"},
        {"throttle = 65289\n", "1: throttle takes 65287 or 65288"},
        {"[tank]\n", "1: unknown section '[tank]'"},
        {"[engine\n", "1: a section is written [NAME]"},
        {"[tank a]\nlevel = 101\n", "2: level takes a percentage"},
        {"[tank a]\ntype = water\n", "2: type takes fuel or oil"},
        {"[tank a]\n[tank a]\n", "2: tank a given twice"},
        {"[tank a]\ninstance = 3\n[tank b]\ninstance = 3\n",
         "3: tank b has the type and instance of tank a (line 1)"},
        {"engines = 1\nabsent = display2 radar\n",
         "2: absent names 'radar', not a node of the boat (nodes: engine gps depth compass "
         "steering throttle display2)"},
        {"[ioboard]\nvoltages = 1 2 3 4 5 6 7 8 9\n", "2: voltages takes 1 to 8 volts"},
        {"[ioboard]\nswitches = on up\n", "2: switches takes on or off"},
        {"[timeline]\nsoon = fault 16 3 on\n", "2: a timeline line is SECONDS = COMMAND"},
        {"[timeline]\n-1 = fault 16 3 on\n", "2: a timeline line is SECONDS"},
        {"[timeline]\n5 =\n", "2: a timeline line needs a command"},
        {"[timeline]\n5 = ioboard\n", "2: ioboard takes a control line"},
        // A timeline line is checked whole, by the node or the board that will take it.
        {"[timeline]\n1 = fault 16 3 on\n2 = fault 99999 3 on\n",
         "3: fault takes GROUP (0..31), CODE (1..232) and on, off or once"},
        {"[timeline]\n1 = fault 1 1 maybe\n", "2: fault takes GROUP"},
        {"[timeline]\n1 = fault 1 1x on\n", "2: fault takes GROUP"},
        {"[timeline]\n1 = fault 1 1\n", "2: fault takes GROUP"},
        {"[timeline]\n1 = steering refuse perhaps\n", "2: steering takes refuse on|off"},
        {"[tank fuel1]\n[timeline]\n1 = steering2 refuse on\n",
         "3: no node of the boat takes 'steering2'; nodes: engine gps depth compass steering "
         "throttle display2 fuel1"},
        {"absent = engine\n[timeline]\n1 = fault 1 1 on\n", "3: no node of the boat takes 'fault'"},
        {"[timeline]\n1 = backlight 500\n", "2: backlight takes LEVEL (-128..127)"},
        {"[tank fuel1]\n[timeline]\n1 = fuel1 level 101\n", "3: fuel1 takes status, capacity RAW"},
        {"[timeline]\n1 = ioboard frobnicate\n", "2: ioboard: unknown command 'frobnicate'"},
        {"[timeline]\n1 = ioboard silent on\n", "2: ioboard: silent takes nothing after it"},
        {"[timeline]\n1 = ioboard voltage 9 3\n", "2: ioboard: voltage takes 1..8 VOLTS (0..60)"},
        {"[timeline]\n1 = ioboard battery 61\n", "2: ioboard: battery takes VOLTS (0..60)"},
        {"[timeline]\n1 = ioboard erase-fail 0x7C00 1 2\n", "2: ioboard: erase-fail takes"},
        // What the engines, the GPS and the sounder report, with the boat file's own ranges.
        {"[timeline]\n1 = rpm 3000\n2 = rpm 16001\n", "3: rpm takes 0 to 16000"},
        {"[timeline]\n1 = rpm\n", "2: rpm takes 0 to 16000"},
        {"[timeline]\n1 = running maybe\n", "2: running takes yes or no"},
        {"[timeline]\n1 = fuel_rate 12 l/h\n", "2: fuel_rate takes 0 to 1000 (L/h)"},
        {"[timeline]\n1 = knots 151\n", "2: knots takes 0 to 150"},
        {"[timeline]\n1 = depth 1e3x\n", "2: depth takes 0 to 10000 (m)"},
        {"absent = gps\n[timeline]\n1 = knots 10\n", "3: no node of the boat takes 'knots'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        BoatScenario b;
        std::string why;
        ASSERT_FALSE(boat_parse(c.text, "x.boat", &b, &why));
        const std::string at = std::string("x.boat:") + c.message;
        const std::string whole_file = std::string("x.boat: ") + c.message;
        // rfind from position 0 can only match at the very start, so the file name and line must
        // lead the message.
        EXPECT_TRUE(why.rfind(at, 0) == 0 || why.rfind(whole_file, 0) == 0) << why;
    }
    BoatScenario b;
    std::string why;
    EXPECT_FALSE(boat_load("/nonexistent/x.boat", &b, &why));
    EXPECT_NE(why.find("cannot read the boat file /nonexistent/x.boat"), std::string::npos);
    EXPECT_FALSE(boat_load("trawler", &b, &why));
    // The names are listed alphabetically, not in the order of the table above, and a new built-in
    // boat changes this text too.
    EXPECT_NE(why.find("unknown boat 'trawler'; boats: cruise dock empty gen1 twin"),
              std::string::npos)
        << why;
}

// The nodes' clock counts from the machine's boot: 25 days up, it is past 2^31 ms, and a
// periodic message must still go out at its first look, and at once after a change.
TEST(NodeTiming, APeriodicSendIsDueAtItsFirstLookWhateverTheClock) {
    // 0x90000000 is 2,415,919,104 ms, nearly 28 days, and would be negative as a signed 32-bit
    // number.
    for (const uint32_t now : {1000u, 0x90000000u, 0xFFFFFF00u}) {
        SCOPED_TRACE(now);
        // A fresh timer for each clock value, because due() changes its state: a true answer
        // starts the next period, so the order of the calls below matters.
        SimEvery every{250};
        EXPECT_TRUE(every.due(now));
        // One millisecond short of the 250 ms period is not yet due.
        EXPECT_FALSE(every.due(now + 249));
        EXPECT_TRUE(every.due(now + 250)) << "across the wrap too";
        every.at_once();
        // Only 1 ms after the last send, so it is at_once() and not the period that makes this
        // due.
        EXPECT_TRUE(every.due(now + 251));
        // at_once() is good for a single send; after it the timer waits again.
        EXPECT_FALSE(every.due(now + 252));
    }
}

}  // namespace
