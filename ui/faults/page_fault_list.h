// The fault list page (PAGE_FAULT_LIST): one active fault at a time with its title, action
// lines, source and code, keys up and down through the faults, the crossed bell while any is
// unacknowledged, and back. Reached from the gauge pages' bell key. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/page.h"

// A detail field is drawn from at most this many bytes.
constexpr size_t FAULT_DETAIL_FIELD_MAX = 50;
constexpr int32_t FAULT_DETAIL_MAX_LINES = 6;

struct FaultDetailLine {
    char text[2 * FAULT_DETAIL_FIELD_MAX + 2];  // two fields and a blank between
    int32_t y;
};

// Cuts a field at the first blank at or after its middle byte; the second part starts with
// that blank. False (nothing written) when there is no such blank.
bool fault_split_field(const char* field, char* first, char* second, size_t size);

// The title and action lines of a fault, the first at row top, with detail font size d on a
// screen w pixels wide: a pair of fields that fits shares one line, a field too long for a line
// is split in two. Returns the number of lines written to lines.
int32_t fault_detail_layout(const char* title_1, const char* title_2, const char* action_1,
                            const char* action_2, int32_t top, int32_t d, int32_t w,
                            FaultDetailLine lines[FAULT_DETAIL_MAX_LINES]);

// The group's source label (a menu text id), 0 for a group without one.
int32_t fault_source_label(uint32_t group);

void fault_list_page_draw();
void fault_list_page_update();
void fault_list_page_exit();
// The page's record for the start-up table.
extern const page_record fault_list_page;
