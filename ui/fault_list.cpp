#include "ui/fault_list.h"

#include <algorithm>
#include <array>

#include "os/mutex.h"
#include "ui/fault_table.h"

namespace {

// Ends a chain in head and next; in row_of it marks an entry that is in no chain.
constexpr int16_t kNone = -1;

struct FaultList {
    OsMutex mutex = nullptr;
    std::array<FaultEntry, FAULT_LIST_SIZE> entries{};
    int32_t current = FAULT_LIST_NONE;
    // Entries are taken in order and never freed: 0..used-1 are taken, the rest free.
    int32_t used = 0;
    // The entries of each fault table row, chained, so that a report finds its entry without a
    // walk over the list (a message reports every fault of its group).
    std::array<int16_t, FAULT_ROW_COUNT> head{};
    std::array<int16_t, FAULT_LIST_SIZE> next{};
    std::array<int16_t, FAULT_LIST_SIZE> row_of{};
    // The rows of each group in code order, so that a bitmap is read row by row: a message
    // carries every fault of its group, and many of its bits have no row.
    // Each row's bit in a bitmap: bit b of byte k is code 8k + b + 1.
    struct RowBit {
        int16_t row;
        uint8_t byte;
        uint8_t mask;
    };
    std::array<RowBit, FAULT_ROW_COUNT> by_code{};
    struct GroupRows {
        uint32_t group;
        int16_t first, count;
    };
    std::array<GroupRows, FAULT_ROW_COUNT> groups{};
    int32_t group_count = 0;
    // Counts the changes of any entry's fault or state. The pages ask the same questions every
    // frame (how many are new, which is the newest, which colour, which row pops up) while the
    // answers change only with a report that changes a state: they are kept with the count they
    // were found at.
    uint32_t version = 1;
    struct Summary {
        uint32_t version = 0;
        int32_t unacknowledged = 0;
        int32_t newest = -1;
        int32_t displayable = 0;
        uint32_t colour = 0;
    } summary;
    struct Answer {
        uint32_t version = 0;
        int32_t last = 0;
        int32_t value = 0;
    } popup_row, audible;
};

FaultList g_list;

bool displayable(const FaultEntry& e) {
    return e.state == FAULT_NEW || e.state == FAULT_ACKNOWLEDGED;
}

bool row_pops_up(int32_t row) {
    return row >= 0 && fault_table[row].colour != FAULT_COLOUR_NONE;
}

// A row that never pops up never sounds either, whatever its flag says.
bool row_sounds(int32_t row) {
    return row_pops_up(row) && fault_table[row].audible != 0;
}

// Under the mutex. The count never comes back to 0, which the kept answers start from.
void changed() {
    if (++g_list.version == 0) g_list.version = 1;
}

// Under the mutex: every entry from `used` on is free, so the walks stop there.
const FaultList::Summary& summary() {
    FaultList::Summary& s = g_list.summary;
    if (s.version == g_list.version) return s;
    s = FaultList::Summary{g_list.version, 0, -1, 0, 0};
    bool red = false;
    for (int32_t i = 0; i < g_list.used; ++i) {
        const FaultEntry& e = g_list.entries[i];
        if (e.state == FAULT_NEW) {
            ++s.unacknowledged;
            s.newest = i;
        }
        if (!displayable(e)) continue;
        ++s.displayable;
        const int16_t row = g_list.row_of[i];
        red = red || (row != kNone && fault_table[row].colour == FAULT_COLOUR_RED);
    }
    s.colour = red ? FAULT_COLOUR_RED : (s.displayable > 0 ? FAULT_COLOUR_AMBER : 0);
    return s;
}

// Inactive entries stay chained, so a fault that returns gets its old entry back instead of using
// up another.
int32_t find_entry(int32_t row, uint32_t source) {
    for (int16_t i = g_list.head[row]; i != kNone; i = g_list.next[i]) {
        if (g_list.entries[i].source == source) return i;
    }
    return kNone;
}

void unlink(int32_t index) {
    const int16_t row = g_list.row_of[index];
    if (row == kNone) return;
    // link points at the slot that names the entry, so the head needs no special case: in a chain
    // 7, 4, 2, removing 4 writes 2 into next[7].
    for (int16_t* link = &g_list.head[row]; *link != kNone; link = &g_list.next[*link]) {
        if (*link == index) {
            *link = g_list.next[index];
            break;
        }
    }
    g_list.row_of[index] = kNone;
}

// The first free entry, else the last one, moved to the chain of row.
int32_t take_entry(int32_t row) {
    const int32_t index = g_list.used < FAULT_LIST_SIZE ? g_list.used++ : FAULT_LIST_SIZE - 1;
    // A reused last entry still hangs in its former row's chain. It must leave before next is
    // overwritten, or that chain would run on into this row's entries.
    unlink(index);
    g_list.row_of[index] = static_cast<int16_t>(row);
    g_list.next[index] = g_list.head[row];
    g_list.head[row] = static_cast<int16_t>(index);
    return index;
}

// Under the mutex.
void move_current_off_inactive() {
    // The nearest later entry wins, then the nearest earlier one: with 3 gone inactive and 1 and 5
    // active, the cursor goes to 5. With none left it stays put.
    const int32_t c = g_list.current;
    if (c < 0 || c >= FAULT_LIST_SIZE || g_list.entries[c].state != FAULT_INACTIVE) return;
    for (int32_t i = c + 1; i < FAULT_LIST_SIZE; ++i) {
        if (g_list.entries[i].state != FAULT_INACTIVE) {
            g_list.current = i;
            return;
        }
    }
    for (int32_t i = c - 1; i >= 0; --i) {
        if (g_list.entries[i].state != FAULT_INACTIVE) {
            g_list.current = i;
            return;
        }
    }
}

int32_t first_displayable() {
    for (int32_t i = 0; i < FAULT_LIST_SIZE; ++i)
        if (displayable(g_list.entries[i])) return i;
    return -1;
}

int32_t last_displayable() {
    for (int32_t i = FAULT_LIST_SIZE - 1; i >= 0; --i)
        if (displayable(g_list.entries[i])) return i;
    return -1;
}

// Under the mutex, for the fault of a row. Inline: a bitmap reports a few hundred in a row.
inline void report_locked(int32_t row, uint32_t source, bool active, uint32_t now) {
    int32_t index = find_entry(row, source);
    if (index == kNone) {
        // Every message carries the clear bits of all its group's faults: taking an entry for
        // each would fill the list with faults never reported, and then every new fault would
        // overwrite the last entry. A clear bit of a fault the list does not hold changes
        // nothing.
        if (!active) return;
        index = take_entry(row);
        // An entry found on its row's chain holds its fault already.
        FaultEntry* e = &g_list.entries[index];
        e->code = fault_table[row].code;
        e->group = fault_table[row].group;
        e->source = source;
        changed();
    }
    FaultEntry* e = &g_list.entries[index];
    const uint32_t before = e->state;
    if (active) {
        if (e->state == FAULT_INACTIVE) e->state = FAULT_NEW;
        e->time = now;
    } else {
        e->state = FAULT_INACTIVE;
    }
    if (e->state != before) changed();
}

void sort_rows() {
    int32_t n = 0;
    for (int32_t i = 0; i < FAULT_ROW_COUNT; ++i) {
        const uint32_t code = fault_table[i].code;
        // No bit names code 0, and a bitmap holds 223 - 3 bytes at most.
        if (code == 0 || code > 8 * 220) continue;
        g_list.by_code[n++] = {static_cast<int16_t>(i), static_cast<uint8_t>((code - 1) / 8),
                               static_cast<uint8_t>(1u << ((code - 1) % 8))};
    }
    std::sort(g_list.by_code.begin(), g_list.by_code.begin() + n, [](const auto& a, const auto& b) {
        const FaultRow &x = fault_table[a.row], &y = fault_table[b.row];
        return x.group != y.group ? x.group < y.group : x.code < y.code;
    });
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t group = fault_table[g_list.by_code[i].row].group;
        if (g_list.group_count == 0 || g_list.groups[g_list.group_count - 1].group != group)
            g_list.groups[g_list.group_count++] = {group, static_cast<int16_t>(i), 0};
        g_list.groups[g_list.group_count - 1].count++;
    }
}

}  // namespace

void fault_list_init() {
    if (g_list.mutex == nullptr) os_mutex_create(&g_list.mutex);
    OsMutexGuard hold(&g_list.mutex);
    g_list.entries = {};
    g_list.current = FAULT_LIST_NONE;
    g_list.used = 0;
    g_list.head.fill(kNone);
    g_list.next.fill(kNone);
    g_list.row_of.fill(kNone);
    if (g_list.group_count == 0) sort_rows();
    changed();
}

void fault_list_report(uint32_t group, uint32_t code, uint32_t source, bool active, uint32_t now) {
    const int32_t row = fault_find(group, code);
    if (row < 0) return;
    OsMutexGuard hold(&g_list.mutex);
    report_locked(row, source, active, now);
}

void fault_list_report_bitmap(uint32_t group, uint32_t source, const uint8_t* bitmap,
                              uint32_t bytes, uint32_t now) {
    OsMutexGuard hold(&g_list.mutex);
    for (int32_t g = 0; g < g_list.group_count; ++g) {
        if (g_list.groups[g].group != group) continue;
        const FaultList::RowBit* rows = &g_list.by_code[g_list.groups[g].first];
        const int32_t count = g_list.groups[g].count;
        for (int32_t i = 0; i < count && rows[i].byte < bytes; ++i) {
            const int32_t row = rows[i].row;
            const bool active = (bitmap[rows[i].byte] & rows[i].mask) != 0;
            // A clear bit of a row the list holds nothing of changes nothing.
            if (active || g_list.head[row] != kNone) report_locked(row, source, active, now);
        }
    }
    move_current_off_inactive();
}

// Called once per message, after its bits are in, so the cursor moves by the final states.
void fault_list_report_done() {
    OsMutexGuard hold(&g_list.mutex);
    move_current_off_inactive();
}

void fault_list_timeout(uint32_t now) {
    OsMutexGuard hold(&g_list.mutex);
    for (FaultEntry& e : g_list.entries) {
        if (e.time != 0 && now - e.time > FAULT_TIMEOUT_MS && e.state != FAULT_INACTIVE) {
            e.state = FAULT_INACTIVE;
            changed();
        }
    }
    // Otherwise the page would go on showing a fault that has left the list.
    move_current_off_inactive();
}

void fault_list_acknowledge() {
    OsMutexGuard hold(&g_list.mutex);
    for (FaultEntry& e : g_list.entries) {
        if (e.state == FAULT_NEW) {
            e.state = FAULT_ACKNOWLEDGED;
            changed();
        }
    }
}

// Returns a copy, so the caller can read it without the mutex; an index out of range gives a
// default entry.
FaultEntry fault_list_entry(int32_t index) {
    if (index < 0 || index >= FAULT_LIST_SIZE) return {};
    OsMutexGuard hold(&g_list.mutex);
    return g_list.entries[index];
}

int32_t fault_list_unacknowledged_count() {
    OsMutexGuard hold(&g_list.mutex);
    return summary().unacknowledged;
}

int32_t fault_list_newest_unacknowledged() {
    OsMutexGuard hold(&g_list.mutex);
    return summary().newest;
}

bool fault_list_new_audible_up_to(int32_t last) {
    if (last >= FAULT_LIST_SIZE) last = FAULT_LIST_SIZE - 1;
    OsMutexGuard hold(&g_list.mutex);
    FaultList::Answer& a = g_list.audible;
    if (a.version == g_list.version && a.last == last) return a.value != 0;
    a = FaultList::Answer{g_list.version, last, 0};
    for (int32_t i = 0; i <= last && i < g_list.used; ++i) {
        const FaultEntry& e = g_list.entries[i];
        if (e.state == FAULT_NEW && row_sounds(g_list.row_of[i])) {
            a.value = 1;
            break;
        }
    }
    return a.value != 0;
}

int32_t fault_list_popup_row(int32_t last) {
    if (last >= FAULT_LIST_SIZE) last = FAULT_LIST_SIZE - 1;
    OsMutexGuard hold(&g_list.mutex);
    FaultList::Answer& a = g_list.popup_row;
    if (a.version == g_list.version && a.last == last) return a.value;
    a = FaultList::Answer{g_list.version, last, -1};
    for (int32_t i = std::min(last, g_list.used - 1); i >= 0; --i) {
        const FaultEntry& e = g_list.entries[i];
        if (e.state != FAULT_NEW) continue;
        const int32_t row = g_list.row_of[i];
        if (row_pops_up(row)) {
            a.value = row;
            break;
        }
    }
    return a.value;
}

uint32_t fault_list_active_colour() {
    OsMutexGuard hold(&g_list.mutex);
    return summary().colour;
}

int32_t fault_list_displayable_count() {
    OsMutexGuard hold(&g_list.mutex);
    return summary().displayable;
}

int32_t fault_list_current() {
    OsMutexGuard hold(&g_list.mutex);
    return g_list.current;
}

void fault_list_set_current(int32_t index) {
    OsMutexGuard hold(&g_list.mutex);
    g_list.current = index;
}

void fault_list_settle_current() {
    OsMutexGuard hold(&g_list.mutex);
    if (g_list.current >= 0 && g_list.current < FAULT_LIST_SIZE) return;
    const int32_t first = first_displayable();
    if (first >= 0) g_list.current = first;
}

// One-based place of the cursor among entries that are not inactive: with entry 1 inactive and the
// cursor on 3, entries 0, 2 and 3 give 3.
int32_t fault_list_position() {
    OsMutexGuard hold(&g_list.mutex);
    int32_t k = 0;
    for (int32_t i = 0; i <= g_list.current && i < FAULT_LIST_SIZE; ++i)
        k += g_list.entries[i].state != FAULT_INACTIVE ? 1 : 0;
    return k;
}

void fault_list_previous() {
    OsMutexGuard hold(&g_list.mutex);
    // A cursor past the end is pulled back to the size, so the search starts at the last entry.
    const int32_t c = g_list.current < FAULT_LIST_SIZE ? g_list.current : FAULT_LIST_SIZE;
    for (int32_t i = c - 1; i >= 0; --i) {
        if (displayable(g_list.entries[i])) {
            g_list.current = i;
            return;
        }
    }
    const int32_t last = last_displayable();
    if (last >= 0) g_list.current = last;
}

void fault_list_next() {
    OsMutexGuard hold(&g_list.mutex);
    // A cursor past the end skips the loop and lands on the first displayable entry; the i >= 0
    // test keeps a negative one from indexing before the array.
    for (int32_t i = g_list.current + 1; i >= 0 && i < FAULT_LIST_SIZE; ++i) {
        if (displayable(g_list.entries[i])) {
            g_list.current = i;
            return;
        }
    }
    const int32_t first = first_displayable();
    if (first >= 0) g_list.current = first;
}

void fault_list_current_to_first_new() {
    OsMutexGuard hold(&g_list.mutex);
    for (int32_t i = 0; i < FAULT_LIST_SIZE; ++i) {
        if (g_list.entries[i].state == FAULT_NEW) {
            g_list.current = i;
            return;
        }
    }
}
