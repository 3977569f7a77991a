#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "n2k/n2k_redraw.h"
#include "ui/page.h"

namespace {

// Global because the manager takes plain function pointers, which carry no context to a handler.
std::vector<std::string> g_log;

void note(const std::string& what, int n) {
    g_log.push_back(what + " " + std::to_string(n));
}

template <int Id>
void on_enter() {
    note("enter", Id);
}
template <int Id>
void on_draw() {
    note("draw", Id);
}
template <int Id>
void on_update() {
    note("update", Id);
}
template <int Id>
void on_exit() {
    note("exit", Id);
}
// Each Kind yields a separate function with its own address. The duplicate and removal checks
// depend on that, since a hook is identified by its pointer.
template <int Kind>
void hook() {
    note("hook", Kind);
}

// Takes itself out while its own row is running; left in, it would show the page again in every
// step.
void show_fault_list_once() {
    page_hook_remove(PAGE_HOOK_BEFORE_UPDATE, show_fault_list_once);
    page_show(PAGE_FAULT_LIST);
}

template <int Id>
void register_page() {
    // A failed ASSERT in a helper returns from the helper only, so the calling test would go on
    // without the page.
    ASSERT_EQ(page_register(Id, on_enter<Id>, on_draw<Id>, on_update<Id>, on_exit<Id>), 1);
}

std::vector<std::string> step() {
    g_log.clear();
    page_frame_step();
    return g_log;
}

using Log = std::vector<std::string>;

class PageTest : public testing::Test {
  protected:
    void SetUp() override {
        page_manager_init(100, 100, 50);
        // As the system registers them: the gauge page has no on_enter, the settings menu
        // saves in its on_exit.
        ASSERT_EQ(page_register(PAGE_GAUGES_1, nullptr, on_draw<21>, on_update<21>, nullptr), 1);
        ASSERT_EQ(page_register(PAGE_SETTINGS_MENU, on_enter<2>, on_draw<2>, nullptr, on_exit<2>),
                  1);
        register_page<5>();
        g_log.clear();
    }
};

TEST_F(PageTest, SwitchesRunHandlersAndHooksInOrder) {
    // The index of each hook is also its kind, so a number in the log names the point in the frame
    // where it ran.
    const PageHook hooks[] = {hook<0>, hook<1>, hook<2>, hook<3>,
                              hook<4>, hook<5>, hook<6>, hook<7>};
    for (int kind = 0; kind < 8; ++kind)
        ASSERT_EQ(page_hook_add(kind, hooks[kind]), 1);
    page_show(PAGE_SETTINGS_MENU);
    EXPECT_EQ(g_log, (Log{"hook 1", "hook 0", "enter 2"}));
    EXPECT_EQ(step(), (Log{"hook 2", "hook 4", "draw 2", "hook 5", "hook 6", "hook 7", "hook 3"}));
    // Nothing asked for a redraw, so the draw handler is skipped together with hooks 4 and 5
    // around it. Hooks 6 and 7 still run although this page has no on_update.
    EXPECT_EQ(step(), (Log{"hook 2", "hook 6", "hook 7", "hook 3"}));

    g_log.clear();
    page_show(PAGE_FAULT_LIST);
    EXPECT_EQ(g_log, (Log{"exit 2", "hook 1", "hook 0", "enter 5"}));
    // Showing the current page again leaves and enters it again.
    g_log.clear();
    page_show(PAGE_FAULT_LIST);
    EXPECT_EQ(g_log, (Log{"exit 5", "hook 1", "hook 0", "enter 5"}));
}

TEST_F(PageTest, BackReturnsToThePreviousPageAndRedrawsIt) {
    page_show(PAGE_GAUGES_1);
    step();
    page_show(PAGE_SETTINGS_MENU);
    step();
    g_log.clear();
    page_back();
    EXPECT_EQ(g_log, (Log{"exit 2"}));  // the gauge page has no on_enter
    EXPECT_EQ(page_current_id(), PAGE_GAUGES_1);
    // Going back asks for a redraw by itself; without that the step would log the update alone.
    EXPECT_EQ(step(), (Log{"draw 21", "update 21"}));
}

// What the console's diagnostics report: the page the last switch left (so a menu page that
// went back at once is still seen) and how far back the history still reaches.
TEST_F(PageTest, ThePreviousPageAndTheHistoryDepthFollowShowAndBack) {
    // 0 stands for no page, which works because page_register refuses that id.
    EXPECT_EQ(page_previous_id(), 0);
    EXPECT_EQ(page_history_depth(), 0);
    page_show(PAGE_GAUGES_1);
    EXPECT_EQ(page_previous_id(), 0);
    EXPECT_EQ(page_history_depth(), 0);
    page_show(PAGE_SETTINGS_MENU);
    page_show(PAGE_FAULT_LIST);
    EXPECT_EQ(page_previous_id(), PAGE_SETTINGS_MENU);
    EXPECT_EQ(page_history_depth(), 2);
    page_back();
    // Going back is a switch too: the page just left becomes the previous one, while the history
    // gets shorter.
    EXPECT_EQ(page_previous_id(), PAGE_FAULT_LIST);
    EXPECT_EQ(page_history_depth(), 1);
    page_back();
    page_back();  // nothing before the first page: no switch, nothing changes
    EXPECT_EQ(page_current_id(), PAGE_GAUGES_1);
    EXPECT_EQ(page_previous_id(), PAGE_SETTINGS_MENU);
    EXPECT_EQ(page_history_depth(), 0);
    // Once the ring has gone round, every other slot is written: the depth is capped.
    for (int i = 0; i < 150; ++i)
        page_show(i % 2 == 0 ? PAGE_SETTINGS_MENU : PAGE_GAUGES_1);
    // The ring has 100 slots and the current page takes one of them, which leaves 99 to go back
    // through.
    EXPECT_EQ(page_history_depth(), 99);
}

TEST_F(PageTest, BackWithNothingBeforeAndUnknownPagesChangeNothing) {
    page_show(PAGE_GAUGES_1);
    step();
    g_log.clear();
    page_back();
    page_show(99);
    page_show(0);
    EXPECT_EQ(g_log, Log{});
    EXPECT_EQ(page_current_id(), PAGE_GAUGES_1);
    // Refused switches must not request a redraw either, so only the update is logged.
    EXPECT_EQ(step(), (Log{"update 21"}));
    EXPECT_EQ(page_register(0, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(PageTest, APageShownDuringAStepIsDrawnInTheNext) {
    page_show(PAGE_GAUGES_1);
    step();
    ASSERT_EQ(page_hook_add(PAGE_HOOK_BEFORE_UPDATE, show_fault_list_once), 1);
    // The step finishes with the page it began with: page 5 is entered in the middle, yet the
    // update is still that of page 21. No exit is logged because the gauge page has none.
    EXPECT_EQ(step(), (Log{"enter 5", "update 21"}));
    EXPECT_EQ(step(), (Log{"draw 5", "update 5"}));
}

// The pages' own requests and the network's (raised on the stack's thread) are taken at the
// same point of the step.
TEST_F(PageTest, ARedrawRequestedInUpdateIsServedOnceInTheNextFrame) {
    for (const PageHook request : {page_request_redraw, n2k_request_redraw}) {
        SCOPED_TRACE(request == page_request_redraw ? "page" : "network");
        page_show(PAGE_FAULT_LIST);
        step();
        ASSERT_EQ(page_hook_add(PAGE_HOOK_AFTER_UPDATE, request), 1);
        EXPECT_EQ(step(), (Log{"update 5"}));
        ASSERT_EQ(page_hook_remove(PAGE_HOOK_AFTER_UPDATE, request), 1);
        EXPECT_EQ(step(), (Log{"draw 5", "update 5"}));
        EXPECT_EQ(step(), (Log{"update 5"}));
    }
    page_request_redraw();
    n2k_request_redraw();
    EXPECT_EQ(step(), (Log{"draw 5", "update 5"}));
    EXPECT_EQ(step(), (Log{"update 5"}));
}

// A request still pending when the manager is initialised is not kept for its first step, the
// network's as the pages' own.
TEST(PageManagerTest, ARedrawPendingAtInitialisationIsDropped) {
    n2k_request_redraw();
    page_request_redraw();
    page_manager_init(10, 10, 10);
    ASSERT_EQ(page_hook_add(PAGE_HOOK_BEFORE_DRAW, hook<4>), 1);
    ASSERT_EQ(page_hook_add(PAGE_HOOK_FRAME_END, hook<3>), 1);
    EXPECT_EQ(step(), (Log{"hook 3"}));
    n2k_request_redraw();
    EXPECT_EQ(step(), (Log{"hook 4", "hook 3"}));
}

TEST_F(PageTest, AHookIsRegisteredOnceAndRemovedOnce) {
    page_show(PAGE_FAULT_LIST);
    step();
    EXPECT_EQ(page_hook_add(PAGE_HOOK_FRAME_END, hook<3>), 1);
    // Adding a hook twice reports success without a second entry, so 1 means the hook is
    // registered, not that it was added by this call.
    EXPECT_EQ(page_hook_add(PAGE_HOOK_FRAME_END, hook<3>), 1);
    EXPECT_EQ(step(), (Log{"update 5", "hook 3"}));
    EXPECT_EQ(page_hook_remove(PAGE_HOOK_FRAME_END, hook<3>), 1);
    EXPECT_EQ(page_hook_remove(PAGE_HOOK_FRAME_END, hook<3>), 0);
    EXPECT_EQ(step(), (Log{"update 5"}));
    EXPECT_EQ(page_hook_add(8, hook<3>), 0);
    EXPECT_EQ(page_hook_add(-1, hook<3>), 0);
}

TEST_F(PageTest, AHookAddedToAKindStillToRunThisStepRunsInIt) {
    page_show(PAGE_FAULT_LIST);
    step();
    ASSERT_EQ(page_hook_add(PAGE_HOOK_FRAME_START,
                            [] {
                                page_hook_add(PAGE_HOOK_FRAME_END, hook<3>);
                                // Added to the row that is running, behind this hook: runs this
                                // step too.
                                page_hook_add(PAGE_HOOK_FRAME_START, hook<2>);
                            }),
              1);
    EXPECT_EQ(step(), (Log{"hook 2", "update 5", "hook 3"}));
}

TEST(PageManagerTest, SmallTablesAreRaisedToTen) {
    page_manager_init(5, 0, 3);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(page_register(30 + i, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(page_register(40, nullptr, nullptr, nullptr, nullptr), 0);

    const PageHook hooks[] = {hook<0>, hook<1>, hook<2>, hook<3>, hook<4>, hook<5>,
                              hook<6>, hook<7>, hook<8>, hook<9>, hook<10>};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(page_hook_add(PAGE_HOOK_FRAME_END, hooks[i]), 1);
    EXPECT_EQ(page_hook_add(PAGE_HOOK_FRAME_END, hooks[10]), 0);
    // The limit of ten holds for each kind separately: the hook refused at the frame end still
    // fits at the frame start.
    EXPECT_EQ(page_hook_add(PAGE_HOOK_FRAME_START, hooks[10]), 1);

    // Ten history slots: after ten more switches the ring has come round to the first page.
    for (int i = 0; i < 10; ++i)
        page_show(30 + i);
    page_show(31);
    EXPECT_EQ(page_current_id(), 31);
    page_back();
    // Pages 30 to 39 fill the ten slots and the second 31 overwrites the slot of page 30. Going
    // back from there has to wrap to the last slot, which holds 39.
    EXPECT_EQ(page_current_id(), 39);
}

}  // namespace
