// helmsim tour DIR OUTDIR: walks the display running under DIR (helmsim run) through the pages
// its keys reach, from the first home page, and saves one PNG of each into OUTDIR, named by
// page id (OUTDIR/21.png; a view over a page, such as the brightness overlay, as
// OUTDIR/21-brightness.png). The routes are the table of sim/panel/tour_plan.cpp. Every wait is on
// a condition: the console's page line, or the panel's frame counter.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>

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

constexpr int kStartTimeoutMs = 20000;
constexpr int kDataTimeoutMs = 10000;
// A key switches the page in the frame that sees its release (a hold while held), and a key
// action returns only after that frame; this margin is waited for a change on top, in frames,
// before the tour takes it that the key leads nowhere.
constexpr int kSwitchTimeoutMs = 200;
// Frames after a switch before the picture is taken: the switch, the full draw, and the two
// other buffers of the triple-buffered panel.
constexpr uint32_t kSettleFrames = 4;
constexpr int kFrameTimeoutMs = 3000;
constexpr int kHomeTries = 12;

struct Tour {
    std::string root;
    std::string out;
    std::string panel;
    std::set<std::string> saved;
    int failures = 0;
};

bool ask(const Tour& t, const std::string& line, std::string* answer) {
    return console_service_exchange(t.root, line, answer, 30, 2000);
}

bool read_page(const Tour& t, TourPage* page) {
    std::string answer;
    return ask(t, "page", &answer) && tour_parse_page(answer, page);
}

bool is_gauge_page(int32_t id) {
    return id >= PAGE_GAUGES_1 && id <= PAGE_GAUGES_8;
}

// The page after a key action: waits until it differs from before, or the time is up.
TourPage page_after(const Tour& t, int32_t before) {
    TourPage p;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kSwitchTimeoutMs);
    while (read_page(t, &p) && p.current == before && Clock::now() < deadline) {
        panel_sim_wait_frames(t.panel.c_str(), 1, kFrameTimeoutMs);
    }
    return p;
}

bool act(const Tour& t, const KeyAction& a) {
    return key_action_run(t.root, a);
}

bool save(Tour& t, const std::string& name, const char* what) {
    if (!panel_sim_wait_frames(t.panel.c_str(), kSettleFrames, kFrameTimeoutMs)) return false;
    PanelPicture pic;
    const std::string file = t.out + "/" + name + ".png";
    if (!panel_sim_read(t.panel.c_str(), &pic) || !panel_png_write(file.c_str(), pic)) {
        std::fprintf(stderr, "helmsim tour: cannot save %s\n", file.c_str());
        return false;
    }
    t.saved.insert(name);
    std::printf("%-16s %s\n", (name + ".png").c_str(), what);
    return true;
}

// Saves the page shown unless it was saved already; false only when saving failed.
bool save_page(Tour& t, int32_t id, const char* what) {
    const std::string name = std::to_string(id);
    return id == 0 || t.saved.count(name) != 0 || save(t, name, what);
}

// Back to the first home page: the home key from a gauge page, back (key 5) from any other.
bool go_home(const Tour& t) {
    TourPage p;
    for (int i = 0; i < kHomeTries; ++i) {
        if (!read_page(t, &p)) return false;
        if (p.current == PAGE_GAUGES_1) return true;
        KeyAction a;
        a.key = is_gauge_page(p.current) ? 3 : 5;
        if (!act(t, a)) return false;
        page_after(t, p.current);
    }
    std::fprintf(stderr, "helmsim tour: page %d does not lead back to page %d\n", p.current,
                 PAGE_GAUGES_1);
    return false;
}

bool take_route(Tour& t, const TourRoute& r) {
    std::vector<TourStep> steps;
    if (!tour_parse_steps(r.steps, &steps)) {
        std::fprintf(stderr, "helmsim tour: bad route \"%s\"\n", r.steps);
        return false;
    }
    TourPage p;
    if (!read_page(t, &p)) return false;
    for (size_t i = 0; i < steps.size(); ++i) {
        const TourStep& s = steps[i];
        const bool last = i + 1 == steps.size();
        if (i > 0 && r.via != 0 && p.current != r.via) {
            std::printf("%-16s %s: not there (page %d, not %d)\n", "-", r.what, p.current, r.via);
            return true;
        }
        std::set<int32_t> seen = {p.current};
        do {
            if (!act(t, s.action)) return false;
            const TourPage was = p;
            p = page_after(t, was.current);
            if (last && r.view[0] != '\0') {
                if (r.via != 0 && p.current != r.via) {
                    std::printf("%-16s %s: not there (page %d, not %d)\n", "-", r.what, p.current,
                                r.via);
                    return true;
                }
                if (r.view_page != 0 && p.current != r.view_page) {
                    std::printf("%-16s %s: not offered here\n", "-", r.what);
                    return true;
                }
                if (!save(t, std::to_string(p.current) + "-" + r.view, r.what)) return false;
                std::vector<TourStep> closing;
                if (r.close[0] != '\0' && tour_parse_steps(r.close, &closing)) {
                    for (const TourStep& c : closing) {
                        if (!act(t, c.action)) return false;
                    }
                }
                return true;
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
            if (!save_page(t, p.current, r.what)) return false;
        } while (s.follow && seen.insert(p.current).second);
    }
    return true;
}

// The platform of the root: the touch platform has no front keys.
bool has_keys(const std::string& root) {
    std::ifstream id(root + "/sys/uid/otp/id.bin", std::ios::binary);
    unsigned char b[8] = {};
    id.read(reinterpret_cast<char*>(b), sizeof b);
    const uint32_t product = b[4] | b[5] << 8 | b[6] << 16 | static_cast<uint32_t>(b[7]) << 24;
    return !id || product != 256;
}

bool wait_until_up(const Tour& t) {
    TourPage p;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (!(read_page(t, &p) && p.current != 0)) {
        if (Clock::now() >= deadline) {
            std::fprintf(stderr, "helmsim tour: no page is shown under %s\n", t.root.c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The boat's data, so that the pages show values: the engine speed and the first fuel
    // tank's level and capacity (the fuel cells weigh the levels by the capacities, which come
    // in the slowest). A boat without them is toured as it is once the time is up.
    const auto data_deadline = Clock::now() + std::chrono::milliseconds(kDataTimeoutMs);
    for (const char* query : {"live 51 0", "live 12 0", "live 52 0"}) {
        std::string answer;
        while (ask(t, query, &answer) && answer.find("valid 1") == std::string::npos &&
               Clock::now() < data_deadline) {
            panel_sim_wait_frames(t.panel.c_str(), 6, kFrameTimeoutMs);
        }
    }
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
    if (!wait_until_up(t)) return 1;
    if (!has_keys(t.root)) {
        // Nothing on the touch platform changes the page: its start page is all there is.
        TourPage p;
        if (!read_page(t, &p) || !save_page(t, p.current, "start page (no front keys)")) return 1;
        return 0;
    }
    if (!go_home(t)) return 1;
    if (!save_page(t, PAGE_GAUGES_1, "home")) return 1;
    for (size_t i = 0; i < kTourRouteCount; ++i) {
        if (!take_route(t, kTourRoutes[i]) || !go_home(t)) {
            std::fprintf(stderr, "helmsim tour: stopped on the route to the %s\n",
                         kTourRoutes[i].what);
            return 1;
        }
    }
    return 0;
}
