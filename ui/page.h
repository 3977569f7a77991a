// The page manager: the registry of full-screen pages, the current page with a bounded history
// for going back, hooks, and the frame step. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

using PageHandler = void (*)();
using PageHook = void (*)();

enum PageId : int32_t {
    PAGE_SETTINGS_MENU = 2,
    PAGE_FIRMWARE_INFO = 3,
    PAGE_RESTORE_DEFAULTS = 4,
    PAGE_FAULT_LIST = 5,
    PAGE_UNITS = 6,
    PAGE_TRIM_CALIBRATION = 9,
    PAGE_TILT_CALIBRATION = 10,
    PAGE_CALIBRATIONS = 11,
    PAGE_FLUID_TANKS = 12,
    PAGE_FLUID_LEVELS = 14,
    PAGE_MODE_SELECT = 17,
    PAGE_LANGUAGE = 18,
    PAGE_FLUID_TANK_SETUP = 20,
    PAGE_GAUGES_1 = 21,
    PAGE_GAUGES_2 = 22,
    PAGE_GAUGES_3 = 23,
    PAGE_GAUGES_4 = 24,
    PAGE_GAUGES_5 = 25,
    PAGE_GAUGES_6 = 26,
    PAGE_GAUGES_7 = 27,
    PAGE_GAUGES_8 = 28,
};

// The gauge pages, in the order of their ids. The start page is one of them (the settings record
// keeps it in a byte and reads any other value as PAGE_GAUGES_1), and the tour tells the gauge
// pages by it: a new gauge page joins here and in its own file (gauge_page_record refuses an id
// that is not here), and everything that asks "is this a gauge page" follows this table.
inline constexpr std::array kGaugePageIds = {
    PAGE_GAUGES_1, PAGE_GAUGES_2, PAGE_GAUGES_3, PAGE_GAUGES_4,
    PAGE_GAUGES_5, PAGE_GAUGES_6, PAGE_GAUGES_7, PAGE_GAUGES_8,
};
constexpr bool page_is_gauge(int32_t id) {
    for (const PageId gauge : kGaugePageIds) {
        if (gauge == id) return true;
    }
    return false;
}
static_assert(
    [] {
        for (size_t i = 0; i < kGaugePageIds.size(); ++i) {
            if (kGaugePageIds[i] <= 0 || kGaugePageIds[i] > 255) return false;
            if (i > 0 && kGaugePageIds[i] <= kGaugePageIds[i - 1]) return false;
        }
        return true;
    }(),
    "gauge page ids ascend, each once, and fit the settings record's start-page byte");

enum PageHookKind : int32_t {
    PAGE_HOOK_ENTERED = 0,
    PAGE_HOOK_LEAVING = 1,
    PAGE_HOOK_FRAME_START = 2,
    PAGE_HOOK_FRAME_END = 3,
    PAGE_HOOK_BEFORE_DRAW = 4,
    PAGE_HOOK_AFTER_DRAW = 5,
    PAGE_HOOK_BEFORE_UPDATE = 6,
    PAGE_HOOK_AFTER_UPDATE = 7,
};

// A page is a constant record in its own file, written with designated initialisers so that
// the file says which handler is which; a handler left out is absent.
struct page_record {
    int32_t id = 0;  // 0 marks a free slot
    PageHandler on_enter = nullptr;
    PageHandler on_draw = nullptr;
    PageHandler on_update = nullptr;
    PageHandler on_exit = nullptr;
};

// The capacities start-up gives the page manager.
constexpr int32_t PAGE_MAX_PAGES = 100;
constexpr int32_t PAGE_HISTORY_DEPTH = 100;
constexpr int32_t PAGE_HOOK_SLOTS = 50;

// Each size below 10 is raised to 10. Frees the tables of an earlier initialisation.
void page_manager_init(int32_t max_pages, int32_t history_depth, int32_t hook_slots);
bool page_manager_is_initialised();
// 1 when appended, 0 when uninitialised, full, or id is 0 (which marks a free slot). Ids are not
// tested for duplicates: the first record with an id is the one shown.
int page_register(int32_t id, PageHandler on_enter, PageHandler on_draw, PageHandler on_update,
                  PageHandler on_exit);
// The same for a record, as the start-up table holds them.
int page_register(const page_record& record);
// Makes the page current (also when it is current already): the old page's on_exit, the leaving
// hooks, the entered hooks, the new page's on_enter; it is drawn in the next frame step. An
// unknown id is ignored.
void page_show(int32_t id);
// Returns to the page before the current one in the history; nothing when there is none. The
// history is a ring: after more switches than it holds, back walks into old entries.
void page_back();
// The id of the current page, 0 before the first page_show.
int32_t page_current_id();
// The page the last switch (show or back) left, 0 before the second page_show.
int32_t page_previous_id();
// How many times in a row page_back would still go somewhere: the written history slots behind
// the current one, at most the ring's size less one.
int32_t page_history_depth();
void page_request_redraw();
// 1 when registered; a function already in the row moves to the first free slot.
int page_hook_add(int32_t kind, PageHook function);
int page_hook_remove(int32_t kind, PageHook function);
// One frame of user-interface work, before the composition: frame-start hooks, then (after a
// redraw request) the draw hooks around the current page's on_draw, then the update hooks
// around its on_update, then the frame-end hooks. The page is fixed when the step begins: a
// switch made during the step takes effect in the next one.
void page_frame_step();
