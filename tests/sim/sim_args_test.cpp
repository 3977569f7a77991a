// helmsim's parsing of its own arguments and of the display's console answers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/panel/key_action.h"
#include "sim/panel/tour_plan.h"

namespace {

// The returned pointers lead into the strings of storage, which must therefore outlive argv and
// not be resized or reassigned while it is in use. The reference is not const because argv-style
// parsing takes writable char pointers.
std::vector<char*> words(std::vector<std::string>& storage) {
    std::vector<char*> argv;
    for (std::string& w : storage)
        argv.push_back(w.data());
    return argv;
}

// The rows sit on both sides of each limit: keys 1 and 5 are read but 0 and 6 refused, and a hold
// of 0 is read but 60001 refused. In the refused rows key, verb and hold_ms only fill the struct,
// as the loop moves on before comparing them.
TEST(KeyArguments, VerbsAndTheirLimits) {
    const struct {
        const char* line;
        bool ok;
        int key;
        KeyVerb verb;
        uint32_t hold_ms;
    } cases[] = {
        {"1 down", true, 1, KeyVerb::DOWN, 0},    {"5 up", true, 5, KeyVerb::UP, 0},
        {"3 tap", true, 3, KeyVerb::TAP, 0},      {"5 hold 1200", true, 5, KeyVerb::HOLD, 1200},
        {"2 hold 0", true, 2, KeyVerb::HOLD, 0},  {"5 hold 60001", false, 0, KeyVerb::TAP, 0},
        {"5 hold", false, 0, KeyVerb::TAP, 0},    {"5 hold -1", false, 0, KeyVerb::TAP, 0},
        {"5 hold 1s", false, 0, KeyVerb::TAP, 0}, {"5 tap 100", false, 0, KeyVerb::TAP, 0},
        {"0 tap", false, 0, KeyVerb::TAP, 0},     {"6 down", false, 0, KeyVerb::TAP, 0},
        {"x down", false, 0, KeyVerb::TAP, 0},    {"1 press", false, 0, KeyVerb::TAP, 0},
        {"1", false, 0, KeyVerb::TAP, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> storage;
        std::istringstream in(c.line);
        for (std::string w; in >> w;)
            storage.push_back(w);
        // There is no program name in front: "5 hold 1200" gives an argc of 3 with "5" in argv[0].
        std::vector<char*> argv = words(storage);
        KeyAction a;
        ASSERT_EQ(key_action_parse(static_cast<int>(argv.size()), argv.data(), &a), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(a.key, c.key);
        EXPECT_EQ(a.verb, c.verb);
        EXPECT_EQ(a.hold_ms, c.hold_ms);
    }
}

TEST(TourPlan, StepsOfARoute) {
    std::vector<TourStep> steps;
    // The blanks around the commas are uneven on purpose: two after the first comma, one before
    // the second and none after it.
    ASSERT_TRUE(tour_parse_steps("4 tap,  5 hold 1200 ,follow 2", &steps));
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_FALSE(steps[0].follow);
    EXPECT_EQ(steps[0].action.key, 4);
    EXPECT_EQ(steps[1].action.verb, KeyVerb::HOLD);
    EXPECT_EQ(steps[1].action.hold_ms, 1200u);
    // A follow step also carries a key and the TAP verb, so only the follow flag tells "follow 2"
    // from "2 tap".
    EXPECT_TRUE(steps[2].follow);
    EXPECT_EQ(steps[2].action.key, 2);
    EXPECT_EQ(steps[2].action.verb, KeyVerb::TAP);
    // One bad step refuses the whole route: "4 tap, 9 tap" fails although its first step is good,
    // and a trailing comma counts as an empty step.
    for (const char* bad : {"", "4 tap,", "follow", "follow 6", "follow 2 3", "4 tap, 9 tap"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(tour_parse_steps(bad, &steps));
    }
    // Every route of the tour reads.
    for (size_t i = 0; i < kTourRouteCount; ++i) {
        SCOPED_TRACE(kTourRoutes[i].what);
        EXPECT_TRUE(tour_parse_steps(kTourRoutes[i].steps, &steps));
        // An empty close means there is nothing to parse; it has to be skipped because
        // tour_parse_steps refuses an empty string.
        if (kTourRoutes[i].close[0] != '\0') {
            EXPECT_TRUE(tour_parse_steps(kTourRoutes[i].close, &steps));
        }
    }
}

TEST(TourPlan, TheConsolePageLine) {
    TourPage p;
    // The line end of the console answer is accepted, while a further word after the depth is
    // refused below.
    ASSERT_TRUE(tour_parse_page("page 21 previous 2 depth 3\r\n", &p));
    EXPECT_EQ(p.current, 21);
    EXPECT_EQ(p.previous, 2);
    EXPECT_EQ(p.depth, 3);
    for (const char* bad : {"", "page 21", "page 21 previous 2 depth 3 more", "live 0 0 valid 1",
                            "page x previous 2 depth 3"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(tour_parse_page(bad, &p));
    }
}

}  // namespace
