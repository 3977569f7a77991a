// The menu stack's window rules, its depth limit and the menu page leaving on an empty stack.
#include "ui/widgets/menu.h"

#include <vector>

#include "tests/ui/ui_fixture.h"
#include "ui/settings/menu_page.h"
#include "ui/texts/text_metrics.h"
#include "ui/widgets/list_widget.h"

namespace {

// Pushes frames on the menu stack, moves through them and reads back the top frame, then shows the
// menu page over the stack to see when it fills, refills or leaves. The stack and the page's root
// function outlive a single test, so set-up clears both once the base fixture is ready, and
// tear-down empties the stack before the base goes. Each push gets a fill function that sets the
// title and items of its frame.
class MenuTest : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        menu_reset();
        menu_page_set_root(nullptr);
    }
    void TearDown() override {
        menu_reset();
        UiFixture::TearDown();
    }
    // In every expected state highlight_row equals selected minus first_visible; the defaulted
    // comparison checks all three fields at once.
    struct Window {
        int32_t selected, first_visible, highlight_row;
        bool operator==(const Window&) const = default;
    };
    // Needs a frame on the stack, since the top pointer is used unchecked.
    static Window window() {
        const MenuFrame* f = menu_top();
        return {f->selected, f->first_visible, f->highlight_row};
    }
};

void fill_items() {
    menu_set_title("Title");
    // Runs one index past the maximum, whatever count the push asked for, so each fill also tries
    // an item that has no place.
    for (int32_t i = 0; i < MENU_MAX_ITEMS + 1; ++i)
        menu_set_item(i, "item", nullptr, nullptr);
}

TEST_F(MenuTest, NextAndPrevMoveTheHighlightThenTheWindowAndWrap) {
    struct Step {
        void (*move)();
        Window after;
    };
    struct Case {
        const char* name;
        int32_t count;
        std::vector<Step> steps;
    };
    // Six rows are visible. With eight items, going up from 0 wraps to 7 with the window at 8 - 6
    // = 2 and the highlight on row 5; going down from 5 moves the window to 1 and leaves the
    // highlight on row 5.
    const Case cases[] = {
        {"three items wrap both ways",
         3,
         {{menu_prev, {2, 0, 2}}, {menu_next, {0, 0, 0}}, {menu_next, {1, 0, 1}}}},
        {"six items fill the window", 6, {{menu_prev, {5, 0, 5}}, {menu_next, {0, 0, 0}}}},
        {"eight items scroll the window",
         8,
         {{menu_prev, {7, 2, 5}},
          {menu_prev, {6, 2, 4}},
          {menu_next, {7, 2, 5}},
          {menu_next, {0, 0, 0}},
          {menu_next, {1, 0, 1}}}},
        {"scrolling down from the last visible row",
         8,
         {{menu_next, {1, 0, 1}},
          {menu_next, {2, 0, 2}},
          {menu_next, {3, 0, 3}},
          {menu_next, {4, 0, 4}},
          {menu_next, {5, 0, 5}},
          {menu_next, {6, 1, 5}},
          {menu_prev, {5, 1, 4}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        menu_reset();
        ASSERT_TRUE(menu_push(c.count, fill_items));
        // The steps build on each other: each expected window starts from the one before.
        for (const Step& s : c.steps) {
            s.move();
            EXPECT_EQ(window(), s.after);
        }
    }
}

TEST_F(MenuTest, TheTwentyFirstPushIsRefusedAndCountsAreCut) {
    for (int32_t i = 0; i < MENU_STACK_DEPTH; ++i)
        ASSERT_TRUE(menu_push(30, fill_items));
    // The depth is the index of the top frame, so a full stack reads one less than its size and an
    // empty one -1.
    EXPECT_EQ(menu_depth(), MENU_STACK_DEPTH - 1);
    EXPECT_EQ(menu_top()->count, MENU_MAX_ITEMS);
    const MenuFrame* before = menu_top();
    EXPECT_FALSE(menu_push(1, fill_items));
    EXPECT_EQ(menu_depth(), MENU_STACK_DEPTH - 1);
    EXPECT_EQ(menu_top(), before);
}

TEST_F(MenuTest, ListTopCentresShortListsAndPinsLongOnes) {
    const int32_t h = text_metrics_list_row_height();
    EXPECT_EQ(list_top(0), 0);
    EXPECT_EQ(list_top(1), 240 / 2 + 46 - h / 2);
    // The row height is halved before multiplying. With h = 32, five rows start at 166 - 80 = 86;
    // six would start at 70 but are pinned to 66.
    EXPECT_EQ(list_top(5), 240 / 2 + 46 - 5 * (h / 2));
    EXPECT_EQ(list_top(6), 66);
    ASSERT_TRUE(menu_push(6, fill_items));
    EXPECT_EQ(menu_top()->list_top, 66);
    // The first row's band starts under its separator, at 66 - h - 11 + 2.
    EXPECT_EQ(list_row_geometry(66, h, 0).separator_top_y0, 66 - h - 11);
}

int g_entered = 0;
void count_entry() {
    ++g_entered;
}

TEST_F(MenuTest, BackOnTheLastFrameAndAnEmptyStackLeaveTheMenuPage) {
    page_register(PAGE_GAUGES_1, nullptr, count_entry, nullptr, nullptr);
    page_register(menu_page);
    page_show(PAGE_GAUGES_1);
    page_frame_step();
    // Pushed before the page is shown, because no root function is set to supply a frame.
    ASSERT_TRUE(menu_push(2, fill_items));
    page_show(PAGE_SETTINGS_MENU);
    page_frame_step();
    EXPECT_EQ(page_current_id(), PAGE_SETTINGS_MENU);
    menu_back();
    EXPECT_EQ(menu_depth(), -1);
    EXPECT_EQ(page_current_id(), PAGE_GAUGES_1);

    page_show(PAGE_SETTINGS_MENU);  // no root menu yet: drawn once and left again
    page_frame_step();
    EXPECT_EQ(page_current_id(), PAGE_GAUGES_1);
}

TEST_F(MenuTest, EnteringPushesTheRootOrRefillsTheTopFrame) {
    static int fills = 0;
    // The static lets lambdas without captures count, but it outlives the test, so it is zeroed
    // for repeated runs.
    fills = 0;
    menu_page_set_root([] { menu_push(3, [] { ++fills; }); });
    page_register(menu_page);
    page_show(PAGE_SETTINGS_MENU);
    EXPECT_EQ(menu_depth(), 0);
    EXPECT_EQ(fills, 1);
    // With a frame already there, entering runs its fill function again and does not push a second
    // root.
    page_show(PAGE_SETTINGS_MENU);
    EXPECT_EQ(menu_depth(), 0);
    EXPECT_EQ(fills, 2);
}

}  // namespace
