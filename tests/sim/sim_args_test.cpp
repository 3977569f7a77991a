// helmsim's parsing of its own arguments and of the display's console answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display/touch_keys.h"
#include "sim/panel/key_action.h"
#include "sim/panel/tour_plan.h"
#include "sim/sim_args.h"
#include "sim/sim_util.h"
#include "tests/support/test_support.h"

namespace {

// The pointers refer to the strings in storage, so storage must outlive the result and must not
// grow or change afterwards. No null pointer closes the list, unlike the argv of main; the parsers
// get the count instead.
std::vector<char*> words(std::vector<std::string>& storage) {
    std::vector<char*> argv;
    for (std::string& w : storage)
        argv.push_back(w.data());
    return argv;
}

// A null second field marks an option without a value, and a final true lets an option be
// repeated: --fault may come twice, while a second --seconds is refused.
constexpr SimOption kRunLike[] = {
    {"--seconds", "N", "stop after N seconds"},
    {"--fault", "GROUP:CODE", "a fault", true},
    {"--fast", nullptr, "as fast as it goes"},
};
// The two numbers are the least and the most operands. OUT is therefore required and can0 or can1
// optional, and a fourth operand is "unexpected".
const SimUsage kUsage = {"demo", "DIR OUT [can0|can1]", 2, 3, kRunLike, "a command of the test"};
// A maximum of -1 sets no upper limit. With no options in its table, "-5" after backlight comes
// through as an operand.
const SimUsage kWords = {"words", "DIR WORDS...", 2, -1, {}, "a command for a peer"};

TEST(CommandLines, OneTableParsesRefusesAndHelps) {
    // For parsed lines, got lists the operands first and then the options in the order given,
    // wherever they stood: "--fast r o --seconds=7" becomes "r o --fast= --seconds=7". A word
    // after --seconds may be negative, but --fault followed by --fast counts as a missing value.
    // After "--", even --fast is an operand.
    const struct {
        const SimUsage* usage;
        const char* line;
        SimParse result;
        const char* got;  // operands and options as parsed, or the refusal's first line
    } cases[] = {
        {&kUsage, "r o", SimParse::ok, "r o"},
        {&kUsage, "r --seconds 5 o can0", SimParse::ok, "r o can0 --seconds=5"},
        {&kUsage, "--fast r o --seconds=7", SimParse::ok, "r o --fast= --seconds=7"},
        {&kUsage, "r o --fault 16:3 --fault 1:1", SimParse::ok, "r o --fault=16:3 --fault=1:1"},
        {&kUsage, "r - --seconds -1", SimParse::ok, "r - --seconds=-1"},
        {&kUsage, "r -- --fast", SimParse::ok, "r --fast"},
        {&kUsage, "r o --help", SimParse::help, ""},
        {&kUsage, "-h", SimParse::help, ""},
        {&kUsage, "r o --boot twin", SimParse::refused, "helmsim demo: unknown option '--boot'"},
        {&kUsage, "r --seconds 2", SimParse::refused, "helmsim demo: missing OUT"},
        {&kUsage, "r", SimParse::refused, "helmsim demo: missing OUT"},
        {&kUsage, "", SimParse::refused, "helmsim demo: missing DIR"},
        {&kUsage, "r o can0 x", SimParse::refused, "helmsim demo: unexpected 'x'"},
        {&kUsage, "r o --seconds", SimParse::refused, "helmsim demo: --seconds takes N"},
        {&kUsage, "r o --fault --fast", SimParse::refused,
         "helmsim demo: --fault takes GROUP:CODE"},
        {&kUsage, "r o --fast=yes", SimParse::refused, "helmsim demo: --fast takes no value"},
        {&kUsage, "r o --seconds 1 --seconds 2", SimParse::refused,
         "helmsim demo: --seconds given twice"},
        {&kWords, "r backlight -5", SimParse::ok, "r backlight -5"},
        {&kWords, "r fuel1 status", SimParse::ok, "r fuel1 status"},
        {&kWords, "r", SimParse::refused, "helmsim words: missing WORDS..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> storage;
        // Splitting at white space knows no quotes, and the empty line gives an argument count of
        // 0, which must be refused for its missing DIR.
        std::istringstream in(c.line);
        for (std::string w; in >> w;)
            storage.push_back(w);
        std::vector<char*> argv = words(storage);
        SimArgs args;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const SimParse result =
            sim_args_parse(*c.usage, static_cast<int>(argv.size()), argv.data(), &args);
        // Both captures are ended before the first assertion, so that a failing row can print what
        // the parser wrote and leaves no capture running.
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(result, c.result) << err;
        if (result == SimParse::ok) {
            std::string got;
            for (const std::string& o : args.operands)
                got += (got.empty() ? "" : " ") + o;
            // An option without a value is stored with an empty one and so shows as "--fast=".
            for (const auto& [name, value] : args.options)
                got += " " + name + "=" + value;
            EXPECT_EQ(got, c.got);
            EXPECT_EQ(out + err, "");
        } else if (result == SimParse::help) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. Help goes to standard output with exit code 0; a refusal goes to standard
            // error with code 2.
            EXPECT_EQ(out.rfind("usage: helmsim " + std::string(c.usage->command), 0), 0u) << out;
            EXPECT_EQ(err, "");
            EXPECT_EQ(sim_args_exit_code(result), 0);
        } else {
            EXPECT_EQ(err.substr(0, err.find('\n')), c.got);
            // The newlines on both sides require the synopsis to be a whole line, below the
            // refusal.
            EXPECT_NE(err.find("\nusage: " + sim_args_synopsis(*c.usage) + "\n"), std::string::npos)
                << err;
            EXPECT_EQ(out, "");
            EXPECT_EQ(sim_args_exit_code(result), 2);
        }
    }
    EXPECT_EQ(sim_args_synopsis(kUsage),
              "helmsim demo DIR OUT [can0|can1] [--seconds N] [--fault GROUP:CODE]... [--fast]");
}

TEST(CommandLines, InputsAreFilesOrPipesOfBoundedSize) {
    TempDir dir;
    write_file(dir.at("small.txt"), "line\n");
    write_file(dir.at("big.txt"), std::string(2000, 'x'));
    make_dirs(dir.at("folder"));
    // The FIFO must exist before the writer threads open it, since their open call does not create
    // a file.
    ASSERT_EQ(mkfifo(dir.at("fifo").c_str(), 0600), 0);
    std::string text, why;
    EXPECT_TRUE(sim_read_input(dir.at("small.txt"), 1024, &text, &why)) << why;
    EXPECT_EQ(text, "line\n");
    const struct {
        std::string path;
        const char* why;
    } refused[] = {
        {dir.at("big.txt"), "it is larger than 1 KB"},
        {dir.at("folder"), "it is a directory"},
        {"/dev/zero", "it is not a file or a pipe"},
        {dir.at("missing"), "No such file or directory"},
    };
    // The text still holds "line" from the read above, so the first row also shows that a refusal
    // clears it. /dev/zero never ends, which is why its kind has to be refused.
    for (const auto& r : refused) {
        SCOPED_TRACE(r.path);
        EXPECT_FALSE(sim_read_input(r.path, 1024, &text, &why));
        EXPECT_EQ(why, r.why);
        EXPECT_EQ(text, "");
    }
    // A pipe is read to its end, and no further than the limit: the writer of more finds it
    // closed.
    signal(SIGPIPE, SIG_IGN);
    // Opening a FIFO to write normally waits for a reader, and the other way round, so the two
    // ends need separate threads. Eight chunks of 512 bytes offer 4096 bytes, four times the
    // limit.
    std::thread writer([&] {
        const int fd = open(dir.at("fifo").c_str(), O_WRONLY | O_CLOEXEC);
        const std::string chunk(512, 'p');
        for (int i = 0; i < 8 && fd >= 0; ++i) {
            if (write(fd, chunk.data(), chunk.size()) < 0) break;
        }
        if (fd >= 0) close(fd);
    });
    EXPECT_FALSE(sim_read_input(dir.at("fifo"), 1024, &text, &why));
    EXPECT_EQ(why, "it is larger than 1 KB");
    // Joined before the next writer starts, so that no bytes and no open end of this one reach the
    // second read.
    writer.join();
    // Three bytes are far below the limit, so the read ends when the writer closes its end.
    std::thread small([&] {
        const int fd = open(dir.at("fifo").c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0 && write(fd, "abc", 3) == 3) close(fd);
    });
    EXPECT_TRUE(sim_read_input(dir.at("fifo"), 1024, &text, &why)) << why;
    small.join();
    EXPECT_EQ(text, "abc");
}

TEST(KeyArguments, VerbsAndTheirLimits) {
    // In the refused rows the key, verb and hold are fillers that are not compared. Keys run from
    // 1 to 5; a hold takes a plain number of milliseconds, 0 included, and 60001 is already too
    // long. The other verbs take nothing after them.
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
        // A refused line promises nothing about the action's fields.
        if (!c.ok) continue;
        EXPECT_EQ(a.key, c.key);
        EXPECT_EQ(a.verb, c.verb);
        EXPECT_EQ(a.hold_ms, c.hold_ms);
    }
}

TEST(TourPlan, StepsOfARoute) {
    std::vector<TourStep> steps;
    // Blanks around the commas do not count, and "follow 2" is a tap of key 2 with the follow mark
    // set.
    ASSERT_TRUE(tour_parse_steps("4 tap,  5 hold 1200 ,follow 2", &steps));
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_FALSE(steps[0].follow);
    EXPECT_EQ(steps[0].action.key, 4);
    EXPECT_EQ(steps[1].action.verb, KeyVerb::HOLD);
    EXPECT_EQ(steps[1].action.hold_ms, 1200u);
    EXPECT_TRUE(steps[2].follow);
    EXPECT_EQ(steps[2].action.key, 2);
    EXPECT_EQ(steps[2].action.verb, KeyVerb::TAP);
    // A comma at the end leaves an empty step, and one bad step, such as key 9, refuses the whole
    // route.
    for (const char* bad : {"", "4 tap,", "follow", "follow 6", "follow 2 3", "4 tap, 9 tap"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(tour_parse_steps(bad, &steps));
    }
    // Every route of the tour reads.
    for (size_t i = 0; i < kTourRouteCount; ++i) {
        SCOPED_TRACE(kTourRoutes[i].what);
        EXPECT_TRUE(tour_parse_steps(kTourRoutes[i].steps, &steps));
        // An empty close means that the route has no closing steps. It must be skipped, because
        // the parser refuses an empty text.
        if (kTourRoutes[i].close[0] != '\0') {
            EXPECT_TRUE(tour_parse_steps(kTourRoutes[i].close, &steps));
        }
    }
}

// On the touch platform the tour works each key by touching it: the point it touches is in that
// key's slot as the display maps touches to keys, in the bar's rows (not only in the finger's
// margin above them), with the key action's verb and hold.
TEST(TourPlan, EachKeyIsTouchedInItsOwnSlotOfTheTouchPanelsBar) {
    const TouchKeyArea area = {800, 480, 48};
    struct Case {
        KeyVerb key;
        TouchVerb touch;
        uint32_t hold_ms;
    };
    const Case cases[] = {{KeyVerb::TAP, TouchVerb::TAP, 0},
                          {KeyVerb::HOLD, TouchVerb::HOLD, 1200},
                          {KeyVerb::DOWN, TouchVerb::DOWN, 0},
                          {KeyVerb::UP, TouchVerb::UP, 0}};
    for (int key = 1; key <= 5; ++key) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "key " << key << " verb " << static_cast<int>(c.key));
            KeyAction a;
            a.key = key;
            a.verb = c.key;
            a.hold_ms = c.hold_ms;
            const TouchAction t = tour_touch_for_key(a, area.width, area.height);
            // The key is found by the display's own mapping from points to slots, so the tour and
            // the display cannot drift apart unnoticed.
            EXPECT_EQ(touch_keys_slot(area, t.x, t.y), key) << t.x << "," << t.y;
            // Clear of the slot's edges by more than a finger drifts, so that it never slides off.
            const int32_t x0 = (key - 1) * area.width / 5, x1 = key * area.width / 5 - 1;
            // Key 2, for example, has columns 160 to 319 of the 800. A point at 240 would be 80
            // from one edge and 79 from the other, and both distances must exceed the slide limit.
            EXPECT_GT(t.x - x0, TOUCH_KEYS_SLIDE);
            EXPECT_GT(x1 - t.x, TOUCH_KEYS_SLIDE);
            // The bar is the lowest 48 of 480 rows, so the point must lie in rows 432 to 479.
            EXPECT_GE(t.y, area.height - area.bar_rows);
            EXPECT_LT(t.y, area.height);
            EXPECT_EQ(t.verb, c.touch);
            EXPECT_EQ(t.hold_ms, c.hold_ms);
        }
    }
}

TEST(TourPlan, TheConsolePageLine) {
    TourPage p;
    // The line is taken with its carriage return and newline, as the console sends it.
    ASSERT_TRUE(tour_parse_page("page 21 previous 2 depth 3\r\n", &p));
    EXPECT_EQ(p.current, 21);
    EXPECT_EQ(p.previous, 2);
    EXPECT_EQ(p.depth, 3);
    // Words left over, a missing part or another command's answer are refused, so a page number is
    // not read out of the wrong line.
    for (const char* bad : {"", "page 21", "page 21 previous 2 depth 3 more", "live 0 0 valid 1",
                            "page x previous 2 depth 3"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(tour_parse_page(bad, &p));
    }
}

}  // namespace
