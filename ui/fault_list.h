// The active fault list: every fault the network has reported, its state and when it was last
// reported. Shared by the receive thread (reports), the timer service (timeouts) and the main
// thread (monitors, pop-up, fault list page, acknowledge); every operation takes the list's one
// recursive mutex and none blocks for longer than a walk over the 500 entries.
//
// Times are passed in, so that the state moves can be driven by a test clock; the fault display
// passes clock_ms().
#pragma once

#include <cstdint>

constexpr int32_t FAULT_LIST_SIZE = 500;
// The fault list page's current index before it has shown anything.
constexpr int32_t FAULT_LIST_NONE = FAULT_LIST_SIZE;
// A fault leaves the list this long after the last report that had its bit set.
constexpr uint32_t FAULT_TIMEOUT_MS = 5000;

enum FaultState : uint32_t {
    FAULT_INACTIVE = 0,
    FAULT_NEW = 1,
    FAULT_ACKNOWLEDGED = 5,
};

// An entry whose code, group and source are all 0 is free. Entries are never freed: an
// inactive one keeps its fault and is found again when the same fault comes back.
struct FaultEntry {
    uint32_t code;
    uint32_t group;
    uint32_t source;  // CAN source address of the reporting module
    uint32_t state;   // FaultState
    uint32_t time;    // millisecond clock of the last report
};

// Creates the mutex on the first call; empties the list and resets the page's current index.
void fault_list_init();

// One bit of a received fault bitmap; a (group, code) without a fault table row is dropped.
// The entry of (code, group, source), else, for a set bit,
// the first free one, else the last entry (a full list overwrites it). Set: an inactive entry
// becomes new, the time is renewed; clear: the entry becomes inactive, and a fault without an
// entry takes none.
void fault_list_report(uint32_t group, uint32_t code, uint32_t source, bool active, uint32_t now);
// After the last bit of one message: a current entry of the fault list page that went inactive
// gives way to the next active entry after it, else the nearest before it.
void fault_list_report_done();
// A whole received bitmap under one hold of the mutex: bit b of byte k is the state of code
// 8k + b + 1 of group; each code with a row is reported as by fault_list_report, in that order,
// then the message ends as by fault_list_report_done.
void fault_list_report_bitmap(uint32_t group, uint32_t source, const uint8_t* bitmap,
                              uint32_t bytes, uint32_t now);
// Entries with a time whose last report is more than FAULT_TIMEOUT_MS before now become
// inactive (the clock may wrap); the current entry then moves as after a report.
void fault_list_timeout(uint32_t now);
// Every new entry becomes acknowledged.
void fault_list_acknowledge();

// Copy of entry index (0..499); a zero entry for an index outside the list.
FaultEntry fault_list_entry(int32_t index);
// Entries in state FAULT_NEW.
int32_t fault_list_unacknowledged_count();
// Index of the highest-index new entry, -1 when there is none.
int32_t fault_list_newest_unacknowledged();
// Whether an entry 0..last is new and its fault table row starts the alarm.
bool fault_list_new_audible_up_to(int32_t last);
// The fault table row of the highest-index new entry 0..last whose row pops up; -1 for none.
int32_t fault_list_popup_row(int32_t last);

// The colour of the faults still active (new or acknowledged): FAULT_COLOUR_RED when any of
// them is red, FAULT_COLOUR_AMBER for any other (one that never pops up included), 0 for none.
uint32_t fault_list_active_colour();

// The fault list page's view: displayable entries are the new and acknowledged ones.
int32_t fault_list_displayable_count();
int32_t fault_list_current();
void fault_list_set_current(int32_t index);
// A current index outside the list becomes the first displayable entry (when there is one).
void fault_list_settle_current();
// 1-based position of the current entry among the displayable ones.
int32_t fault_list_position();
// The nearest displayable entry before (after) the current one, wrapping from the first to the
// last (the last to the first). Nothing when no entry is displayable.
void fault_list_previous();
void fault_list_next();
// The current index becomes the first new entry; unchanged when there is none.
void fault_list_current_to_first_new();
