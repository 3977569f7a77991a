// helmsim's parsing of its own arguments and of the display's console answers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/key_action.h"

namespace {

std::vector<char*> words(std::vector<std::string>& storage) {
    std::vector<char*> argv;
    for (std::string& w : storage)
        argv.push_back(w.data());
    return argv;
}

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
        std::vector<char*> argv = words(storage);
        KeyAction a;
        ASSERT_EQ(key_action_parse(static_cast<int>(argv.size()), argv.data(), &a), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(a.key, c.key);
        EXPECT_EQ(a.verb, c.verb);
        EXPECT_EQ(a.hold_ms, c.hold_ms);
    }
}

}  // namespace
