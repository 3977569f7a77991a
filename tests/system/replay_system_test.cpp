// A run recorded with its key presses and played back into a fresh display: the replayed
// display shows what the recorded one showed, at the same instants.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/system/system_support.h"

namespace {

// Seconds after the display's start at which the pictures are compared, and the key tap
// between them (key 3 moves on to the next home page).
constexpr int kFirstShotMs = 3000;
constexpr int kKeyTapMs = 4000;
constexpr int kSecondShotMs = 6500;

void wait_until(uint64_t start_us, int ms) {
    const uint64_t due = start_us + static_cast<uint64_t>(ms) * 1000;
    const uint64_t now = monotonic_us();
    if (due > now) sleep_ms(static_cast<int>((due - now) / 1000));
}

std::vector<uint16_t> picture(const std::string& root) {
    PanelSnapshot s;
    return read_panel(root, &s) ? s.visible : std::vector<uint16_t>{};
}

// The share of pixels that differ, 1 when the pictures cannot be compared.
double differing(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    if (a.empty() || a.size() != b.size()) return 1.0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i];
    return static_cast<double>(n) / static_cast<double>(a.size());
}

struct Shots {
    std::vector<uint16_t> first, second;
};

// One run of helmsim ARGS on a fresh root, pictures taken at the instants above; the key is
// tapped only when tap is set (a replay has its keys in the recording).
Shots take(const TempDir& dir, const std::vector<std::string>& args, bool tap, std::string* out) {
    Shots s;
    std::string made;
    EXPECT_EQ(run_program({helmsim(), "root", dir.path()}, &made), 0) << made;
    SimRun run(dir.path(), args);
    EXPECT_GT(run.display_pid(), 0);
    const uint64_t start = monotonic_us();
    wait_until(start, kFirstShotMs);
    s.first = picture(dir.path());
    if (tap) {
        wait_until(start, kKeyTapMs);
        std::string keyed;
        EXPECT_EQ(run_program({helmsim(), "key", dir.path(), "3", "tap"}, &keyed), 0) << keyed;
    }
    wait_until(start, kSecondShotMs);
    s.second = picture(dir.path());
    EXPECT_EQ(run.stop(), 0);
    *out = run.output();
    return s;
}

TEST(Replay, AReplayedRunShowsWhatTheRecordedOneShowed) {
    TempDir recorded_root, replayed_root, files;
    const std::string recording = files.at("run.rec");
    std::string out;
    const Shots recorded = take(recorded_root, {"--record", recording}, true, &out);
    ASSERT_NE(out.find("helmsim record:"), std::string::npos) << out;
    // The key led to another page: the second picture is not the first.
    ASSERT_GT(differing(recorded.first, recorded.second), 0.1);

    // The recording holds the three kinds of line, and the display's own frames marked as such.
    std::ifstream in(recording);
    bool frames = false, own = false, keys = false, board = false;
    for (std::string line; std::getline(in, line);) {
        frames |= line.find(" can1 engine ") != std::string::npos;
        own |= line.find(" can1 helmdisplay ") != std::string::npos;
        keys |= line.find(" key 3 down") != std::string::npos;
        board |= line.find(" board ") != std::string::npos;
    }
    EXPECT_TRUE(frames && own && keys && board);

    const Shots replayed = take(replayed_root, {"--replay", recording}, false, &out);
    EXPECT_NE(out.find("lines played"), std::string::npos) << out;
    // Both runs are timed from the display's start as seen from outside (its pid file, read
    // every 10 ms), and each replayed event lands within a millisecond of its recorded time
    // after that start, so the instants of two runs agree to some tens of milliseconds on a
    // busy machine. The pictures are taken well clear of the key tap, and the cruise boat's
    // values are steady, so the pictures agree; a figure that happens to tick over in that
    // window may differ, hence the small share allowed. Another page, or a page without the
    // boat's data or the board's values, differs in far more of the panel.
    EXPECT_LT(differing(recorded.first, replayed.first), 0.01);
    EXPECT_LT(differing(recorded.second, replayed.second), 0.01);
}

}  // namespace
