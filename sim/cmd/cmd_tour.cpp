// helmsim tour DIR OUTDIR: walks the display running under DIR (helmsim run) through the pages
// its keys reach, from the first home page, and saves one PNG of each into OUTDIR, named by
// page id (OUTDIR/21.png; a view over a page, such as the brightness overlay, as
// OUTDIR/21-brightness.png). The routes are the table of sim/panel/tour_plan.cpp. The touch
// platform's keys are its key bar's slots: there the tour touches them.
//
// Every wait is on the display's state, never on a fixed time: the console's page line, the
// panel's frame counter and the live records the pages show. Before the tour it waits until
// the boat's data has arrived; each picture is taken only while that data is valid and the
// page is the one the route reached, and taken again if either changed while it was taken.
// A route that goes astray is taken once more from the home page. When the tour gives up it
// says what it waited for.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/identity.h"
#include "sim/cmd/commands.h"
#include "sim/cmd/console_service.h"
#include "sim/panel/key_action.h"
#include "sim/panel/panel_png.h"
#include "sim/panel/panel_sim.h"
#include "sim/panel/tour_plan.h"
#include "sim/sim_util.h"
#include "ui/page.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStartTimeoutMs = 30000;
// The boat's data: every record the boat reports at all has come once none has come for
// kSettleMs (the tank levels need the engine module found first, then the senders' next
// message, 2.5 s apart); kDataTimeoutMs bounds the wait for the first.
constexpr int kSettleMs = 15000;
constexpr int kDataTimeoutMs = 60000;
// A record that went invalid during the tour (a message late on a busy machine) is waited for
// this long before a picture. A picture is taken only while every record has this much of
// its validity left, so that none can lapse before the picture is read.
constexpr int kValidAgainMs = 30000;
constexpr int kValidLeftMs = 2000;
// A key switches the page in the frame that sees its release (a hold while held), and a key
// action returns only after that frame; this many frames more are waited for a change before
// the tour takes it that the key leads nowhere.
constexpr uint32_t kSwitchFrames = 6;
// Frames after a switch before the picture is taken: the switch, the full draw, and the two
// other buffers of the triple-buffered panel.
constexpr uint32_t kSettleFrames = 4;
constexpr int kFrameTimeoutMs = 5000;
// How long a view may take to appear after its key (a peer's answer comes first).
constexpr int kViewTimeoutMs = 20000;
constexpr int kHomeTries = 12;

// The records the pages show that a boat may report, as the console reads them.
struct BoatRecord {
    const char* query;
    const char* what;
};
constexpr BoatRecord kBoatRecords[] = {
    {"live 51 0", "the engine speed"},
    {"live 26 0", "the speed over ground"},
    {"live 28 0", "the depth"},
    {"live 12 0", "the first fuel tank's level"},
    {"live 52 0", "the first fuel tank's capacity"},
    {"live 16 0", "the first oil tank's level"},
};

struct Tour {
    std::string root;
    std::string out;
    std::string panel;
    bool touch = false;  // the touch platform: keys are worked on its key bar
    uint32_t width = 0, height = 0;
    std::set<std::string> saved;
    std::vector<const BoatRecord*> expected;     // the records this boat reports
    std::vector<Clock::time_point> valid_until;  // of each, as its countdown last said
};

bool ask(const Tour& t, const std::string& line, std::string* answer) {
    return console_service_exchange(t.root, line, answer, 30, 3000);
}

bool read_page(const Tour& t, TourPage* page) {
    std::string answer;
    if (ask(t, "page", &answer) && tour_parse_page(answer, page)) return true;
    std::fprintf(stderr, "helmsim tour: the console under %s does not answer \"page\" (%s)\n",
                 t.root.c_str(), answer.empty() ? "no answer" : answer.c_str());
    return false;
}

// The validity the record has left (the console's "countdown"), 0 when it is not valid.
int record_left_ms(const Tour& t, const BoatRecord& r) {
    std::string answer;
    if (!ask(t, r.query, &answer) || answer.find(" valid 1 ") == std::string::npos) return 0;
    const size_t at = answer.find(" countdown ");
    return at != std::string::npos ? std::atoi(answer.c_str() + at + 11) : 0;
}

bool is_gauge_page(int32_t id) {
    return page_is_gauge(id);
}

// The page after a key action: waits until it differs from before, or a few frames passed.
bool page_after(const Tour& t, int32_t before, TourPage* p) {
    for (uint32_t frames = 0;; ++frames) {
        if (!read_page(t, p)) return false;
        if (p->current != before || frames >= kSwitchFrames) return true;
        if (!panel_sim_wait_frames(t.panel.c_str(), 1, kFrameTimeoutMs)) {
            std::fprintf(stderr, "helmsim tour: the display under %s presents no frames\n",
                         t.root.c_str());
            return false;
        }
    }
}

bool act(const Tour& t, const KeyAction& a) {
    if (!t.touch) return key_action_run(t.root, a);
    return touch_action_run(t.root, tour_touch_for_key(a, static_cast<int32_t>(t.width),
                                                       static_cast<int32_t>(t.height)));
}

// Until every record the boat reports is valid; false, saying which one it waited for, after
// kValidAgainMs.
bool boat_data_valid(Tour& t, const std::string& before_what) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kValidAgainMs);
    for (size_t i = 0; i < t.expected.size(); ++i) {
        const BoatRecord* r = t.expected[i];
        // A record's validity only runs down between its messages: one known to last is not
        // asked again.
        for (;;) {
            const auto need = Clock::now() + std::chrono::milliseconds(kValidLeftMs);
            if (t.valid_until[i] >= need) break;
            // The countdown runs down in steps of half a second: it may be that much less.
            const auto asked = Clock::now();
            t.valid_until[i] = asked + std::chrono::milliseconds(record_left_ms(t, *r) - 500);
            if (t.valid_until[i] >= need) break;
            if (Clock::now() >= deadline) {
                std::fprintf(stderr,
                             "helmsim tour: gave up after %d s waiting for %s (%s) to be valid "
                             "again, before %s\n",
                             kValidAgainMs / 1000, r->what, r->query, before_what.c_str());
                return false;
            }
            panel_sim_wait_frames(t.panel.c_str(), 6, kFrameTimeoutMs);
        }
    }
    return true;
}

// Saves the picture of the page shown, which must be `page`: taken while the boat's data is
// valid (for long enough to outlast the picture), and again once if the page changed meanwhile.
bool save(Tour& t, const std::string& name, int32_t page, const char* what) {
    const std::string file = t.out + "/" + name + ".png";
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!boat_data_valid(t, "the picture " + name + ".png")) return false;
        if (!panel_sim_wait_frames(t.panel.c_str(), kSettleFrames, kFrameTimeoutMs)) {
            std::fprintf(stderr, "helmsim tour: the display presents no frames for %s.png\n",
                         name.c_str());
            return false;
        }
        PanelPicture pic;
        if (!panel_sim_read(t.panel.c_str(), &pic)) return false;
        TourPage now;
        if (!read_page(t, &now)) return false;
        if (now.current != page) continue;
        if (!panel_png_write(file.c_str(), pic)) {
            std::fprintf(stderr, "helmsim tour: cannot save %s\n", file.c_str());
            return false;
        }
        t.saved.insert(name);
        std::printf("%-16s %s\n", (name + ".png").c_str(), what);
        std::fflush(stdout);
        return true;
    }
    std::fprintf(stderr,
                 "helmsim tour: %s.png: the display left page %d while the picture was taken, "
                 "twice\n",
                 name.c_str(), page);
    return false;
}

// Saves the page shown unless it was saved already; false only when saving failed.
bool save_page(Tour& t, int32_t id, const char* what) {
    const std::string name = std::to_string(id);
    return id == 0 || t.saved.count(name) != 0 || save(t, name, id, what);
}

// Back to the first home page: the home key from a gauge page, back (key 5) from any other.
bool go_home(const Tour& t) {
    TourPage p;
    std::vector<int32_t> seen;
    for (int i = 0; i < kHomeTries; ++i) {
        if (!read_page(t, &p)) return false;
        if (p.current == PAGE_GAUGES_1) return true;
        seen.push_back(p.current);
        KeyAction a;
        a.key = is_gauge_page(p.current) ? 3 : 5;
        if (!act(t, a) || !page_after(t, p.current, &p)) return false;
    }
    std::string pages;
    for (int32_t id : seen) {
        pages += ' ';
        pages += std::to_string(id);
    }
    std::fprintf(stderr,
                 "helmsim tour: page %d does not lead back to page %d: %d keys (3 on a gauge "
                 "page, 5 elsewhere) passed the pages%s, each waited for %u frames\n",
                 p.current, PAGE_GAUGES_1, kHomeTries, pages.c_str(), kSwitchFrames);
    return false;
}

// A view is the same page in another state, which a key may reach only once a peer answered
// (the trim and tilt steps wait for the steering units, a tank level for its command): the
// picture is taken once the panel shows something else than before the key, or after
// kViewTimeoutMs with a word, which leaves the same picture twice for the tour test to see.
bool view_shown(const Tour& t, const PanelPicture& before, const char* what) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kViewTimeoutMs);
    for (;;) {
        PanelPicture now;
        if (!panel_sim_read(t.panel.c_str(), &now)) return false;
        if (now.pixels != before.pixels) return true;
        if (Clock::now() >= deadline) {
            std::fprintf(stderr,
                         "helmsim tour: %s: the panel did not change within %d s of the key\n",
                         what, kViewTimeoutMs / 1000);
            return true;
        }
        if (!panel_sim_wait_frames(t.panel.c_str(), 1, kFrameTimeoutMs)) return false;
    }
}

enum class RouteEnd { done, astray, failed };

// One route from the home page. astray when a page it expects is not there, with the
// reason in *why.
RouteEnd take_route(Tour& t, const TourRoute& r, std::string* why) {
    std::vector<TourStep> steps;
    if (!tour_parse_steps(r.steps, &steps)) {
        std::fprintf(stderr, "helmsim tour: bad route \"%s\"\n", r.steps);
        return RouteEnd::failed;
    }
    TourPage p;
    if (!read_page(t, &p)) return RouteEnd::failed;
    for (size_t i = 0; i < steps.size(); ++i) {
        const TourStep& s = steps[i];
        const bool last = i + 1 == steps.size();
        if (i > 0 && r.via != 0 && p.current != r.via) {
            *why = "not there (page " + std::to_string(p.current) + ", not " +
                   std::to_string(r.via) + ")";
            return RouteEnd::astray;
        }
        std::set<int32_t> seen = {p.current};
        do {
            const bool view = last && r.view[0] != '\0';
            PanelPicture before;
            if (view && !panel_sim_read(t.panel.c_str(), &before)) return RouteEnd::failed;
            if (!act(t, s.action)) return RouteEnd::failed;
            const TourPage was = p;
            if (!page_after(t, was.current, &p)) return RouteEnd::failed;
            if (view) {
                if (!view_shown(t, before, r.what)) return RouteEnd::failed;
                if (r.via != 0 && p.current != r.via) {
                    *why = "not there (page " + std::to_string(p.current) + ", not " +
                           std::to_string(r.via) + ")";
                    return RouteEnd::astray;
                }
                if (r.view_page != 0 && p.current != r.view_page) {
                    *why = "not offered here (page " + std::to_string(p.current) + ", not " +
                           std::to_string(r.view_page) + ")";
                    return RouteEnd::astray;
                }
                const std::string name = std::to_string(p.current) + "-" + r.view;
                if (t.saved.count(name) == 0 && !save(t, name, p.current, r.what))
                    return RouteEnd::failed;
                std::vector<TourStep> closing;
                if (r.close[0] != '\0' && tour_parse_steps(r.close, &closing)) {
                    for (const TourStep& c : closing) {
                        if (!act(t, c.action)) return RouteEnd::failed;
                    }
                }
                return RouteEnd::done;
            }
            if (p.current == was.current) {
                // The key leads nowhere here (or to a page that went back at once). Within a
                // page (a menu moving its selection) that is the normal case.
                if (last && !s.follow && (p.previous != was.previous || p.depth != was.depth)) {
                    std::printf("%-16s %s: page %d shown and left at once\n", "-", r.what,
                                p.previous);
                } else if (last && !s.follow) {
                    std::printf("%-16s %s: no page (not registered yet)\n", "-", r.what);
                }
                break;
            }
            if (!save_page(t, p.current, r.what)) return RouteEnd::failed;
        } while (s.follow && seen.insert(p.current).second);
    }
    return RouteEnd::done;
}

// A route that went astray is taken once more from the home page: a key a busy display took
// late leaves the route on another page than the one it expects, where a boat that does not
// offer the page leaves it there both times.
bool take_route_twice(Tour& t, const TourRoute& r) {
    std::string why;
    RouteEnd end = take_route(t, r, &why);
    if (end == RouteEnd::astray) {
        std::fprintf(stderr, "helmsim tour: %s: %s; trying the route once more\n", r.what,
                     why.c_str());
        if (!go_home(t)) return false;
        end = take_route(t, r, &why);
        if (end == RouteEnd::astray) {
            std::printf("%-16s %s: %s\n", "-", r.what, why.c_str());
            return true;
        }
    }
    return end == RouteEnd::done;
}

bool wait_until_up(const Tour& t) {
    TourPage p;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    std::string answer;
    while (!(ask(t, "page", &answer) && tour_parse_page(answer, &p) && p.current != 0)) {
        if (Clock::now() >= deadline) {
            std::fprintf(stderr,
                         "helmsim tour: gave up after %d s waiting for a page on the display "
                         "under %s (the console's \"page\" answered: %s)\n",
                         kStartTimeoutMs / 1000, t.root.c_str(),
                         answer.empty() ? "nothing" : answer.c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Learns which of the records the boat reports: the first that comes, and each that comes
// within the settle time of the one before; all of them end the wait at once. Until one has
// come nothing is shown that a picture could be taken of; a boat without one of them (the
// dock's engine, stopped) is toured without it.
bool wait_for_boat_data(Tour& t) {
    const auto start = Clock::now();
    Clock::time_point last_new{};
    std::vector<bool> valid(std::size(kBoatRecords), false);
    size_t count = 0;
    while (count < valid.size() &&
           (count == 0 || Clock::now() - last_new < std::chrono::milliseconds(kSettleMs))) {
        if (Clock::now() - start >= std::chrono::milliseconds(kDataTimeoutMs)) {
            if (count != 0) break;
            std::fprintf(stderr,
                         "helmsim tour: gave up after %d s waiting for the boat's data: none of "
                         "the engine speed, speed, depth and tank levels (live 51, 26, 28, 12, "
                         "52, 16) became valid\n",
                         kDataTimeoutMs / 1000);
            return false;
        }
        for (size_t i = 0; i < valid.size(); ++i) {
            const bool now_valid = record_left_ms(t, kBoatRecords[i]) > 0;
            if (now_valid && !valid[i]) {
                valid[i] = true;
                ++count;
                last_new = Clock::now();
            } else if (!now_valid && valid[i]) {
                // Come and lapsed again: the data is not flowing yet (the display starting, or
                // cut off from the bus), so the settling starts again.
                last_new = Clock::now();
            }
        }
        panel_sim_wait_frames(t.panel.c_str(), 6, kFrameTimeoutMs);
    }
    std::string have, lack;
    for (size_t i = 0; i < valid.size(); ++i) {
        if (valid[i]) {
            t.expected.push_back(&kBoatRecords[i]);
            t.valid_until.push_back(Clock::time_point{});
        }
        (valid[i] ? have : lack) += std::string(", ") + kBoatRecords[i].what;
    }
    std::printf("boat data: %s%s%s\n", have.c_str() + 2,
                lack.empty() ? "" : "; not reported: ", lack.empty() ? "" : lack.c_str() + 2);
    std::fflush(stdout);
    return true;
}

}  // namespace

const SimUsage cmd_tour_usage = {
    "tour", "DIR OUTDIR",
    2,      2,
    {},     "walks the running display through the pages its keys reach, one PNG per page id"};

int cmd_tour(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_tour_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    Tour t;
    t.root = sim_absolute(args.operands[0]);
    t.out = args.operands[1];
    t.panel = t.root + "/dev/fb0";
    if (!sim_make_dirs(t.out)) return 1;
    if (!wait_until_up(t) || !wait_for_boat_data(t)) return 1;
    t.touch = sim_root_product(t.root) == PRODUCT_ID_TOUCH;
    PanelPicture panel;
    if (!panel_sim_read(t.panel.c_str(), &panel)) return 1;
    t.width = panel.width;
    t.height = panel.height;
    if (!go_home(t)) return 1;
    if (!save_page(t, PAGE_GAUGES_1, "home")) return 1;
    for (size_t i = 0; i < kTourRouteCount; ++i) {
        if (!take_route_twice(t, kTourRoutes[i]) || !go_home(t)) {
            std::fprintf(stderr, "helmsim tour: stopped on the route to the %s\n",
                         kTourRoutes[i].what);
            return 1;
        }
    }
    return 0;
}
