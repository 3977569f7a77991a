// The key bar as the touch platform's keys: which key a finger holds, sample by sample, and the
// simulated touchscreen drained one sample per frame.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "display/touch.h"
#include "display/touch_keys.h"
#include "display/touch_pipe.h"
#include "os/root.h"
#include "platform/identity.h"
#include "tests/support/test_support.h"

namespace {

// The touch panel with its key bar: rows 432..479, and a finger's margin above from row 416.
constexpr TouchKeyArea kBar = {800, 480, 48};

TEST(TouchKeys, APressOnASlotIsThatKeyAndOutsideTheBarNone) {
    const struct {
        int32_t x, y, key;
    } cases[] = {
        {0, 479, 1},   {159, 460, 1}, {160, 460, 2}, {399, 460, 3}, {400, 460, 3},
        {640, 460, 5}, {799, 479, 5}, {639, 432, 4}, {10, 416, 1},  // the margin's top row
        {10, 415, 0},                                               // above it: the page
        {400, 200, 0}, {-1, 460, 0},  {800, 460, 0}, {400, 480, 0}, {400, -5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(touch_keys_slot(kBar, c.x, c.y), c.key);
        TouchKeys keys;
        EXPECT_EQ(touch_keys_step(&keys, {c.x, c.y, TOUCH_PRESSED}, kBar),
                  c.key == 0 ? 0u : 1u << (c.key - 1));
        EXPECT_EQ(touch_keys_step(&keys, {c.x, c.y, TOUCH_RELEASED}, kBar), 0u);
    }
    // Without a bar on the panel nothing is a key.
    TouchKeys keys;
    EXPECT_EQ(touch_keys_step(&keys, {400, 460, TOUCH_PRESSED}, {800, 480, 0}), 0u);
}

TEST(TouchKeys, OneFingerWorksOneKeyAtATime) {
    struct Step {
        int32_t state, x, y;
        uint32_t mask;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a slide to the next slot releases the key, and the new slot stays up",
         {{TOUCH_PRESSED, 400, 460, 0x04},
          {TOUCH_PRESSED, 300, 460, 0},
          {TOUCH_PRESSED, 250, 460, 0},
          {TOUCH_PRESSED, 400, 460, 0},  // back on its own slot: still spent
          {TOUCH_RELEASED, 400, 460, 0},
          {TOUCH_PRESSED, 250, 460, 0x02}}},
        {"a finger resting near a slot's edge may drift a little past it",
         {{TOUCH_PRESSED, 318, 460, 0x02},
          {TOUCH_PRESSED, 331, 460, 0x02},
          {TOUCH_PRESSED, 332, 460, 0}}},
        {"on the left edge too",
         {{TOUCH_PRESSED, 162, 460, 0x02},
          {TOUCH_PRESSED, 148, 460, 0x02},
          {TOUCH_PRESSED, 147, 460, 0}}},
        {"sliding up off the bar releases the key",
         {{TOUCH_PRESSED, 720, 470, 0x10},
          {TOUCH_PRESSED, 720, 404, 0x10},
          {TOUCH_PRESSED, 720, 403, 0}}},
        {"a touch on the page that slides onto the bar presses nothing",
         {{TOUCH_PRESSED, 400, 200, 0}, {TOUCH_PRESSED, 400, 460, 0}, {TOUCH_RELEASED, 0, 0, 0}}},
        {"a release without a press, or no sample yet, is nothing",
         {{TOUCH_RELEASED, 400, 460, 0}, {TOUCH_NONE, 400, 460, 0}, {TOUCH_RELEASED, 0, 0, 0}}},
        {"the same sample again, as when no new one came, keeps the key",
         {{TOUCH_PRESSED, 80, 440, 0x01},
          {TOUCH_PRESSED, 80, 440, 0x01},
          {TOUCH_RELEASED, 80, 440, 0},
          {TOUCH_RELEASED, 80, 440, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TouchKeys keys;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            EXPECT_EQ(touch_keys_step(&keys, {s.x, s.y, s.state}, kBar), s.mask) << "step " << i;
        }
    }
}

// The simulated touchscreen under a device root, read by the touch module as the frame step
// does.
class TouchPipeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_set(dir_.path().c_str());
        std::vector<uint8_t> id(16, 0);
        id[5] = 1;  // product 256
        write_file(dir_.at("sys/uid/otp/id.bin"), id);
        identity_forget();
        make_dirs(dir_.at("dev/input"));
        ASSERT_EQ(mkfifo(dir_.at("dev/input/event0").c_str(), 0600), 0);
        unsetenv("TSLIB_TSDEVICE");
        touch_open();
        touch_set_key_area(kBar.width, kBar.height, kBar.bar_rows);
        writer_ = open(dir_.at("dev/input/event0").c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(writer_, 0);
    }
    void TearDown() override {
        if (writer_ >= 0) close(writer_);
        touch_set_key_area(0, 0, 0);
        root_set(nullptr);
        identity_forget();
        touch_open();  // the keypad platform: the FIFO is let go
    }
    void send(const std::vector<TouchPipeSample>& samples) const {
        for (const TouchPipeSample& s : samples)
            ASSERT_EQ(write(writer_, &s, sizeof s), static_cast<ssize_t>(sizeof s));
    }
    int waiting() const {
        int n = -1;
        ioctl(writer_, FIONREAD, &n);
        return n;
    }
    TempDir dir_;
    int writer_ = -1;
};

TEST_F(TouchPipeTest, ABurstDrainsOneSamplePerFrame) {
    // A tap and a slide, written at once: each frame takes one sample, so the tap's key is
    // down for a frame and the slide's first key is released by its second sample.
    send({{120, 460, 200}, {120, 460, 0}, {400, 470, 90}, {560, 470, 90}, {560, 470, 0}});
    const uint32_t masks[] = {0x01, 0, 0x04, 0, 0, 0};
    for (size_t frame = 0; frame < std::size(masks); ++frame) {
        SCOPED_TRACE(frame);
        touch_poll();
        EXPECT_EQ(touch_key_mask(), masks[frame]);
        EXPECT_EQ(waiting(), static_cast<int>(sizeof(TouchPipeSample)) *
                                 std::max(0, 4 - static_cast<int>(frame)));
    }
    touch_record r{};
    touch_get_record(&r);
    EXPECT_EQ(r.presses, 2u);
    EXPECT_EQ(r.releases, 2u);
    EXPECT_EQ(r.press_x, 400);
    // The last sample was a release: its position is that of the last press.
    touch_sample s{};
    touch_read(&s);
    EXPECT_EQ(s.state, TOUCH_RELEASED);
    EXPECT_EQ(s.x, 560);
}

TEST_F(TouchPipeTest, NoWriterIsNoSample) {
    close(writer_);
    writer_ = -1;
    touch_poll();
    touch_sample s{};
    touch_read(&s);
    EXPECT_EQ(s.state, TOUCH_NONE);
    EXPECT_EQ(touch_key_mask(), 0u);
}

}  // namespace
