// helmsim shot DIR FILE.png [--every S [--count N]]: the visible panel of the device root DIR as
// a PNG; with --every, a picture every S seconds while the display runs (a run or a replay),
// numbered FILE-0001.png, FILE-0002.png, ... until Ctrl-C, N pictures or the display's end.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "sim/cmd/commands.h"
#include "sim/panel/panel_png.h"
#include "sim/panel/panel_sim.h"
#include "sim/sim_util.h"

namespace {

// Saves the panel under a device root as one PNG, or as a numbered series while a display runs
// there. cmd_shot checks the options and picks the way: a single picture goes straight to save, a
// series to every, which calls numbered and save for each picture. The signal handler and that
// loop share g_stop, so Ctrl-C ends a series between pictures with exit code 0.
constexpr SimOption kOptions[] = {
    {"--every", "S",
     "a picture every S seconds while the display runs, FILE-0001.png, FILE-0002.png, ..."},
    {"--count", "N", "with --every: stop after N pictures"},
};

volatile sig_atomic_t g_stop = 0;
void on_stop(int) {
    g_stop = 1;
}

bool save(const std::string& root, const std::string& file) {
    const std::string panel = root + "/dev/fb0";
    PanelPicture pic;
    if (!panel_sim_read(panel.c_str(), &pic)) return false;
    if (!panel_png_write(file.c_str(), pic)) {
        std::fprintf(stderr, "helmsim shot: cannot write %s\n", file.c_str());
        return false;
    }
    return true;
}

// "shot.png" and 7 give "shot-0007.png"; a name without ".png" gets it.
std::string numbered(const std::string& file, unsigned n) {
    std::string stem = file;
    // A bare ".png" keeps its four characters and gives ".png-0001.png".
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".png") == 0)
        stem.resize(stem.size() - 4);
    // Room for the largest 32-bit number: the dash, ten digits, ".png" and the closing zero make
    // 16. Four digits are a minimum, so picture 10000 ends in "-10000.png".
    char number[16];
    std::snprintf(number, sizeof number, "-%04u.png", n);
    return stem + number;
}

int every(const std::string& root, const std::string& file, double seconds, uint32_t count) {
    if (sim_running_display(sim_absolute(root)) == 0) {
        std::fprintf(stderr, "helmsim shot: no display is running under %s\n", root.c_str());
        return 1;
    }
    signal(SIGINT, on_stop);
    signal(SIGTERM, on_stop);
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    unsigned saved = 0;
    while (g_stop == 0 && (count == 0 || saved < count)) {
        // Each due time counts from the start, not from the last picture, so time spent saving
        // adds no drift: with 2.5 seconds the fourth picture is due at 7.5. The first is due at
        // once, and a late loop catches up without waiting.
        const auto due = start + std::chrono::duration_cast<clock::duration>(
                                     std::chrono::duration<double>(seconds * saved));
        // Sleeps in slices of at most 100 ms, so that a stop is noticed soon even when the
        // interval is long.
        while (g_stop == 0 && clock::now() < due)
            std::this_thread::sleep_for(
                std::min<clock::duration>(due - clock::now(), std::chrono::milliseconds(100)));
        if (g_stop != 0) break;
        // The last picture of a display that has stopped is not one more of its run.
        if (sim_running_display(sim_absolute(root)) == 0) {
            std::fprintf(stderr, "helmsim shot: the display under %s stopped: %u pictures\n",
                         root.c_str(), saved);
            return 0;
        }
        const std::string name = numbered(file, saved + 1);
        if (!save(root, name)) return 1;
        std::printf("%s\n", name.c_str());
        // Without the flush, a reader on a pipe would get the names only when the buffer fills or
        // the program ends.
        std::fflush(stdout);
        ++saved;
    }
    return 0;
}

}  // namespace

const SimUsage cmd_shot_usage = {
    "shot",
    "DIR FILE.png",
    2,
    2,
    kOptions,
    "writes the visible panel of the device root DIR as a PNG (of a stopped root: its last "
    "picture), or one every S seconds while it runs"};

int cmd_shot(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_shot_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    const std::string& root = args.operands[0];
    const std::string& file = args.operands[1];
    double seconds = 0;
    uint32_t count = 0;
    if (const std::string* v = args.value("--every")) {
        if (!sim_parse_seconds(v->c_str(), &seconds))
            return sim_args_refuse(cmd_shot_usage, "--every takes seconds above 0, such as 2.5");
    }
    if (const std::string* v = args.value("--count")) {
        if (!args.has("--every"))
            return sim_args_refuse(cmd_shot_usage, "--count counts the pictures of --every");
        // 0 is refused because every takes a count of 0 as no limit.
        if (!sim_parse_u32(v->c_str(), &count) || count == 0)
            return sim_args_refuse(cmd_shot_usage, "--count takes a number of pictures above 0");
    }
    if (seconds > 0) return every(root, file, seconds, count);
    if (!save(root, file)) return 1;
    // The picture is already saved, so a stopped display brings only a note on stderr and the exit
    // code stays 0.
    if (sim_running_display(sim_absolute(root)) == 0) {
        std::fprintf(stderr,
                     "helmsim shot: no display is running under %s: %s is the last picture its "
                     "panel showed\n",
                     root.c_str(), file.c_str());
    }
    return 0;
}
