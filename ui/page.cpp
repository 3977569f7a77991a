/*
 * Holds a table of registered pages, a ring of the pages shown and a grid of hook functions, and
 * turns page switches and redraw requests into handler calls. page_show and page_back run the
 * leaving side at once, move the ring index and raise the redraw flag; drawing waits until
 * page_frame_step takes that flag. page_manager_init has to succeed first, since until then the
 * other calls answer 0 or false or do nothing.
 */
#include "ui/page.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "display/touch.h"
#include "gfx/canvas.h"
#include "live/live.h"
#include "n2k/n2k_redraw.h"

namespace {

constexpr int32_t HOOK_KINDS = 8;
constexpr int32_t MIN_TABLE_SIZE = 10;

struct PageManager {
    // History slots point into this block, so it must not move between two initialisations;
    // page_register only appends.
    page_record* pages = nullptr;
    int32_t max_pages = 0;
    int32_t page_count = 0;
    page_record** history = nullptr;  // ring; a null slot was never written
    int32_t history_depth = 0;
    // Index into history, not into pages. page_show steps before it writes, so the first page
    // lands in slot 1, and the null slot 0 stops page_back there until the ring wraps.
    int32_t current = 0;
    int32_t left_id = 0;        // the page the last switch left, for the diagnostics
    PageHook* hooks = nullptr;  // HOOK_KINDS rows of hook_slots
    int32_t hook_slots = 0;
    std::atomic<bool> initialised{false};
    // Set from other threads too; the network's requests come through n2k_request_redraw.
    std::atomic<bool> redraw_requested{false};
};

PageManager g_pm;

// Also cleans up a half-finished initialisation, as std::free and delete[] both accept null. The
// history comes from new[] and must go through delete[]; the other two tables come from calloc.
void free_tables() {
    std::free(g_pm.pages);
    delete[] g_pm.history;
    std::free(g_pm.hooks);
    g_pm.pages = nullptr;
    g_pm.history = nullptr;
    g_pm.hooks = nullptr;
    g_pm.max_pages = g_pm.page_count = g_pm.history_depth = g_pm.current = g_pm.hook_slots = 0;
    g_pm.left_id = 0;
    g_pm.initialised = false;
    g_pm.redraw_requested = false;
}

bool valid_kind(int32_t kind) {
    return kind >= 0 && kind < HOOK_KINDS;
}

// The rows lie end to end in one block: with 50 slots a kind, PAGE_HOOK_FRAME_START (2) begins at
// element 100. The kind is not checked here.
PageHook* hook_row(int32_t kind) {
    return g_pm.hooks + static_cast<size_t>(kind) * g_pm.hook_slots;
}

// Reads each slot when it comes to it, so that a hook added during the run to a later slot
// still runs, and one removed before its turn does not.
void run_hooks(int32_t kind) {
    for (int32_t i = 0; i < g_pm.hook_slots; ++i) {
        PageHook f = hook_row(kind)[i];
        if (f != nullptr) f();
    }
}

void call(PageHandler handler) {
    if (handler != nullptr) handler();
}

page_record* find(int32_t id) {
    for (int32_t i = 0; i < g_pm.page_count; ++i) {
        if (g_pm.pages[i].id == id) return &g_pm.pages[i];
    }
    return nullptr;
}

page_record* current_record() {
    return g_pm.history[g_pm.current];
}

int add_frame_start_hook(LiveFrameHook hook) {
    return page_hook_add(PAGE_HOOK_FRAME_START, hook);
}

}  // namespace

void page_manager_init(int32_t max_pages, int32_t history_depth, int32_t hook_slots) {
    free_tables();
    live_set_frame_hook_sink(add_frame_start_hook);
    max_pages = max_pages < MIN_TABLE_SIZE ? MIN_TABLE_SIZE : max_pages;
    history_depth = history_depth < MIN_TABLE_SIZE ? MIN_TABLE_SIZE : history_depth;
    hook_slots = hook_slots < MIN_TABLE_SIZE ? MIN_TABLE_SIZE : hook_slots;
    g_pm.pages = static_cast<page_record*>(std::calloc(max_pages, sizeof(page_record)));
    g_pm.history = new (std::nothrow) page_record* [history_depth] {};
    g_pm.hooks = static_cast<PageHook*>(
        std::calloc(static_cast<size_t>(hook_slots), HOOK_KINDS * sizeof(PageHook)));
    if (g_pm.pages == nullptr || g_pm.history == nullptr || g_pm.hooks == nullptr) {
        free_tables();
        return;
    }
    // Stored once all three tables exist, so a failed allocation leaves the sizes at 0 and the
    // manager uninitialised.
    g_pm.max_pages = max_pages;
    g_pm.history_depth = history_depth;
    g_pm.hook_slots = hook_slots;
    // A request made before the manager ran is not kept, the network's as the pages' own.
    n2k_take_redraw();
    g_pm.initialised = true;
}

bool page_manager_is_initialised() {
    return g_pm.initialised;
}

int page_register(int32_t id, PageHandler on_enter, PageHandler on_draw, PageHandler on_update,
                  PageHandler on_exit) {
    return page_register(page_record{.id = id,
                                     .on_enter = on_enter,
                                     .on_draw = on_draw,
                                     .on_update = on_update,
                                     .on_exit = on_exit});
}

int page_register(const page_record& record) {
    // Id 0 marks a free slot; a record with it could never be told from one.
    if (!g_pm.initialised || record.id == 0 || g_pm.page_count >= g_pm.max_pages) return 0;
    g_pm.pages[g_pm.page_count++] = record;
    return 1;
}

void page_show(int32_t id) {
    if (!g_pm.initialised || id == 0) return;
    page_record* next = find(id);
    if (next == nullptr) return;
    // on_exit and the leaving hooks run before the index moves, so page_current_id still names the
    // old page for them. The entered hooks and on_enter run after it and see the new one.
    page_record* const left = current_record();
    g_pm.left_id = left != nullptr ? left->id : 0;
    if (left != nullptr) call(left->on_exit);
    run_hooks(PAGE_HOOK_LEAVING);
    g_pm.current = (g_pm.current + 1) % g_pm.history_depth;
    g_pm.redraw_requested = true;
    g_pm.history[g_pm.current] = next;
    run_hooks(PAGE_HOOK_ENTERED);
    call(next->on_enter);
}

void page_back() {
    if (!g_pm.initialised) return;
    // Adding the depth before subtracting keeps the remainder from going negative: from slot 0 in
    // a ring of 100 this gives 99. The slot left behind keeps its entry until a later page_show
    // overwrites it.
    const int32_t previous = (g_pm.current + g_pm.history_depth - 1) % g_pm.history_depth;
    if (g_pm.history[previous] == nullptr) return;
    page_record* const left = current_record();
    g_pm.left_id = left != nullptr ? left->id : 0;
    if (left != nullptr) call(left->on_exit);
    run_hooks(PAGE_HOOK_LEAVING);
    g_pm.redraw_requested = true;
    g_pm.current = previous;
    run_hooks(PAGE_HOOK_ENTERED);
    call(current_record()->on_enter);
}

int32_t page_current_id() {
    if (!g_pm.initialised) return 0;
    const page_record* r = current_record();
    return r != nullptr ? r->id : 0;
}

int32_t page_previous_id() {
    return g_pm.initialised ? g_pm.left_id : 0;
}

int32_t page_history_depth() {
    if (!g_pm.initialised) return 0;
    int32_t depth = 0;
    int32_t slot = g_pm.current;
    // The bound keeps a full ring from counting the current slot itself. After three page_show
    // calls on a fresh ring the index is 3, slots 2 and 1 are written, slot 0 is null, and the
    // result is 2.
    while (depth < g_pm.history_depth - 1) {
        slot = (slot + g_pm.history_depth - 1) % g_pm.history_depth;
        if (g_pm.history[slot] == nullptr) break;
        ++depth;
    }
    return depth;
}

void page_request_redraw() {
    if (g_pm.initialised) g_pm.redraw_requested = true;
}

int page_hook_add(int32_t kind, PageHook function) {
    if (!g_pm.initialised || !valid_kind(kind) || function == nullptr) return 0;
    PageHook* row = hook_row(kind);
    // Clearing the old entry first lets a function be added again even when the row is full, and
    // keeps it from running twice. It may move forward: from slot 1 to slot 0 if that is free.
    for (int32_t i = 0; i < g_pm.hook_slots; ++i) {
        if (row[i] == function) row[i] = nullptr;
    }
    for (int32_t i = 0; i < g_pm.hook_slots; ++i) {
        if (row[i] == nullptr) {
            row[i] = function;
            return 1;
        }
    }
    return 0;
}

int page_hook_remove(int32_t kind, PageHook function) {
    if (!g_pm.initialised || !valid_kind(kind) || function == nullptr) return 0;
    PageHook* row = hook_row(kind);
    for (int32_t i = 0; i < g_pm.hook_slots; ++i) {
        if (row[i] == function) {
            row[i] = nullptr;
            return 1;
        }
    }
    return 0;
}

void page_frame_step() {
    if (!g_pm.initialised) return;
    touch_poll();
    run_hooks(PAGE_HOOK_FRAME_START);
    // Both taken, whichever was raised, so that neither is left over for the next frame.
    const bool network = n2k_take_redraw();
    // Read after the frame-start hooks, so a request they raise is drawn in this step. One raised
    // later, by a draw or update handler, stays set for the next step.
    const bool redraw = g_pm.redraw_requested.exchange(false) || network;
    // Fixed for the whole step: a switch made by a handler or hook is drawn in the next frame.
    page_record* const r = current_record();
    if (redraw) {
        gfx_objects_reset();
        run_hooks(PAGE_HOOK_BEFORE_DRAW);
        if (r != nullptr) call(r->on_draw);
        run_hooks(PAGE_HOOK_AFTER_DRAW);
    }
    run_hooks(PAGE_HOOK_BEFORE_UPDATE);
    if (r != nullptr) call(r->on_update);
    run_hooks(PAGE_HOOK_AFTER_UPDATE);
    run_hooks(PAGE_HOOK_FRAME_END);
}
