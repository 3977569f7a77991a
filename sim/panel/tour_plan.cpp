#include "sim/panel/tour_plan.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "ui/key_bar.h"
#include "ui/page.h"

// Keys: on the gauge pages 1 mode selection, 2 boat chain, 3 home chain, 4 engine data (the
// bell on page 24), 5 brightness overlay, held the settings menu; in the menus 2 up, 3 select,
// 4 down, 5 back. The settings menu's root lists Configuration, Calibration, Trip Log, Restore
// Defaults and Firmware Info; Configuration lists Units, Key Beep, Language and the engine.
// No route selects an item that changes a setting.
const TourRoute kTourRoutes[] = {
    {"home pages", "follow 3", "", "", 0, 0},
    {"boat pages", "follow 2", "", "", 0, 0},
    {"engine data", "4 tap", "", "", 0, 0},
    {"fault list", "4 tap, 4 tap", "", "", PAGE_GAUGES_4, 0},
    {"mode selection", "1 tap", "", "", 0, 0},
    {"settings menu", "5 hold 1200", "", "", 0, 0},
    {"configuration menu", "5 hold 1200, 3 tap", "configuration", "", PAGE_SETTINGS_MENU, 0},
    {"units", "5 hold 1200, 3 tap, 3 tap", "", "", PAGE_SETTINGS_MENU, 0},
    {"language", "5 hold 1200, 3 tap, 4 tap, 4 tap, 3 tap", "", "", PAGE_SETTINGS_MENU, 0},
    {"calibrations", "5 hold 1200, 4 tap, 3 tap", "", "", PAGE_SETTINGS_MENU, 0},
    // Calibrations, step by step: the fluid tank pages and the trim and tilt procedures, which
    // go on past the menu page. The points route leaves the first tank at three levels; the
    // Calibrations page keeps its row between visits, so the trim routes find it on trim and
    // the tilt routes move on from there.
    {"fluid tanks", "5 hold 1200, 4 tap, 3 tap, 3 tap", "", "", 0, 0},
    {"tank set-up", "5 hold 1200, 4 tap, 3 tap, 3 tap, 3 tap", "", "", 0, 0},
    {"tank volume edit", "5 hold 1200, 4 tap, 3 tap, 3 tap, 3 tap, 2 tap, 4 tap, 1 tap", "edit",
     "5 tap", 0, PAGE_FLUID_TANK_SETUP},
    {"calibration points", "5 hold 1200, 4 tap, 3 tap, 3 tap, 3 tap, 2 tap, 2 tap, 4 tap", "points",
     "", 0, PAGE_FLUID_TANK_SETUP},
    {"fluid levels", "5 hold 1200, 4 tap, 3 tap, 3 tap, 3 tap, 1 tap, 4 tap", "", "", 0, 0},
    {"level confirmation", "5 hold 1200, 4 tap, 3 tap, 3 tap, 3 tap, 1 tap, 4 tap, 2 tap, 4 tap",
     "confirm", "5 tap", 0, PAGE_FLUID_LEVELS},
    {"level set", "5 hold 1200, 4 tap, 3 tap, 3 tap, 3 tap, 1 tap, 4 tap, 4 tap, 1 tap", "done", "",
     0, PAGE_FLUID_LEVELS},
    {"trim calibration", "5 hold 1200, 4 tap, 3 tap, 4 tap, 3 tap", "", "", 0, 0},
    {"trim second point", "5 hold 1200, 4 tap, 3 tap, 3 tap, 1 tap", "second", "", 0,
     PAGE_TRIM_CALIBRATION},
    {"trim result", "5 hold 1200, 4 tap, 3 tap, 3 tap, 1 tap, 1 tap", "result", "", 0,
     PAGE_TRIM_CALIBRATION},
    {"tilt calibration", "5 hold 1200, 4 tap, 3 tap, 4 tap, 3 tap", "", "", 0, 0},
    {"tilt result", "5 hold 1200, 4 tap, 3 tap, 3 tap, 1 tap", "result", "", 0,
     PAGE_TILT_CALIBRATION},
    {"trip log menu", "5 hold 1200, 4 tap, 4 tap, 3 tap", "trip-log", "", PAGE_SETTINGS_MENU, 0},
    {"restore defaults", "5 hold 1200, 2 tap, 2 tap, 3 tap", "", "", PAGE_SETTINGS_MENU, 0},
    {"firmware info", "5 hold 1200, 2 tap, 3 tap", "", "", PAGE_SETTINGS_MENU, 0},
    {"brightness overlay", "5 tap", "brightness", "4 tap", PAGE_GAUGES_1, 0},
};
const size_t kTourRouteCount = std::size(kTourRoutes);

namespace {

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

bool parse_step(const std::string& text, TourStep* out) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    TourStep step;
    if (!words.empty() && words[0] == "follow") {
        if (words.size() != 2) return false;
        char tap[] = "tap";
        char* action[] = {argv[1], tap};
        if (!key_action_parse(2, action, &step.action)) return false;
        step.follow = true;
    } else if (!key_action_parse(static_cast<int>(argv.size()), argv.data(), &step.action)) {
        return false;
    }
    *out = step;
    return true;
}

}  // namespace

bool tour_parse_steps(const char* text, std::vector<TourStep>* out) {
    std::vector<TourStep> steps;
    std::string rest = text != nullptr ? text : "";
    for (;;) {
        const size_t comma = rest.find(',');
        TourStep step;
        if (!parse_step(trim(rest.substr(0, comma)), &step)) return false;
        steps.push_back(step);
        if (comma == std::string::npos) break;
        rest = rest.substr(comma + 1);
    }
    *out = steps;
    return true;
}

TouchAction tour_touch_for_key(const KeyAction& key, int32_t width, int32_t height) {
    constexpr int32_t kKeypadHeight = 240;
    const int32_t bar_rows = KEY_BAR_HEIGHT * height / kKeypadHeight;
    TouchAction t;
    t.x = (key.key - 1) * width / 5 + width / 10;
    t.y = height - bar_rows / 2;
    t.hold_ms = key.hold_ms;
    switch (key.verb) {
        case KeyVerb::DOWN:
            t.verb = TouchVerb::DOWN;
            break;
        case KeyVerb::UP:
            t.verb = TouchVerb::UP;
            break;
        case KeyVerb::TAP:
            t.verb = TouchVerb::TAP;
            break;
        case KeyVerb::HOLD:
            t.verb = TouchVerb::HOLD;
            break;
    }
    return t;
}

bool tour_parse_page(const std::string& answer, TourPage* out) {
    TourPage p;
    char tail = 0;
    // %c catches anything after the last number but the line end.
    const int n = std::sscanf(answer.c_str(), "page %d previous %d depth %d %c", &p.current,
                              &p.previous, &p.depth, &tail);
    if (n != 3) return false;
    *out = p;
    return true;
}
