// The tour of the running display: the routes it takes from the home page, and the readings of
// the display's console answers it steers by. A route is a list of steps separated by commas,
// each a key action ("3 tap", "5 hold 1200") or "follow N", which taps key N for as long as
// every tap leads to a page not seen on the way. Every page a step reaches is saved once, named
// by its page id; a route with a view name saves the picture after its last step as
// "ID-VIEW" (an overlay over the page underneath, a submenu of the menu page), then closes it
// with its close action. A route with a via page takes each step after the first only from
// that page, and a view only on it: a page not yet there ends the route instead of sending
// the remaining keys to whatever page is shown.
//
// New pages join the tour as one row of kTourRoutes (tour_plan.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/panel/key_action.h"
#include "sim/panel/touch_action.h"

struct TourRoute {
    const char* what;   // printed with the pages it reaches
    const char* steps;  // from the home page
    const char* view;   // "" or the name of the view the last step opens
    const char* close;  // "" or the key action that closes that view
    int32_t via;        // 0, or the page the steps after the first start from
    int32_t view_page;  // 0, or the page the view shows: elsewhere (a boat that does not offer
                        // it) the view is not saved
};

struct TourStep {
    bool follow = false;  // tap action.key while new pages come
    KeyAction action;
};

extern const TourRoute kTourRoutes[];
extern const size_t kTourRouteCount;

// False when a step is not a key action nor "follow N" (N 1..5), or the text holds no step.
bool tour_parse_steps(const char* text, std::vector<TourStep>* out);

struct TourPage {
    int32_t current = 0;
    int32_t previous = 0;
    int32_t depth = 0;
};

// The touch platform has no front keys: its key bar is its keys (display/touch_keys.h), so the
// tour works key n there with a finger in the middle of slot n, halfway down the bar, by the
// same verb. width x height is the panel; the bar grows with the panel's height as the key
// images do (24 rows on 240, 48 on 480).
TouchAction tour_touch_for_key(const KeyAction& key, int32_t width, int32_t height);

// Reads the console's answer to "page" ("page 21 previous 2 depth 1"); false for anything else.
bool tour_parse_page(const std::string& answer, TourPage* out);
