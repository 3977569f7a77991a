/*
 * Keeps a stack of menus and moves the selection in the top one. Pushing a menu runs its fill
 * callback, which writes the title and items into the new top frame; going back refills the frame
 * below, and leaving the last one returns to the previous page.
 */
#include "ui/widgets/menu.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ui/page.h"
#include "ui/widgets/list_widget.h"

namespace {

struct MenuStack {
    std::array<MenuFrame, MENU_STACK_DEPTH> frames{};
    // Index of the top frame, not a count; -1 means no menu is open.
    int32_t depth = -1;
};

MenuStack g_menu;

MenuFrame* top() {
    return g_menu.depth >= 0 ? &g_menu.frames[static_cast<size_t>(g_menu.depth)] : nullptr;
}

// The target must hold MENU_TEXT_BYTES; longer text is cut to leave room for the terminator, and
// null becomes empty.
void copy_text(char* to, const char* from) {
    if (from == nullptr) from = "";
    const size_t n = strnlen(from, MENU_TEXT_BYTES - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

void fill_top() {
    MenuFrame* f = top();
    if (f == nullptr) return;
    f->list_top = list_top(f->count);
    // The callback must not call menu_refresh, which would run it again without end.
    if (f->fill != nullptr) f->fill();
    page_request_redraw();
}

}  // namespace

bool menu_push(int32_t count, MenuFill fill) {
    if (g_menu.depth >= MENU_STACK_DEPTH - 1) return false;
    ++g_menu.depth;
    MenuFrame* f = top();
    // Wipes what an earlier menu left at this depth. The count must be set before the fill, since
    // menu_set_item rejects indices beyond it.
    std::memset(f, 0, sizeof(*f));
    f->count = std::clamp(count, 0, MENU_MAX_ITEMS);
    f->fill = fill;
    fill_top();
    return true;
}

void menu_set_title(const char* text) {
    MenuFrame* f = top();
    if (f == nullptr || text == nullptr) return;
    copy_text(f->title, text);
}

void menu_set_item(int32_t index, const char* text, const char* value, MenuHandler handler) {
    MenuFrame* f = top();
    if (f == nullptr || index < 0 || index >= f->count) return;
    MenuItem& item = f->items[static_cast<size_t>(index)];
    copy_text(item.text, text);
    copy_text(item.value, value);
    item.handler = handler;
    page_request_redraw();
}

void menu_next() {
    MenuFrame* f = top();
    if (f == nullptr) return;
    // Here and in menu_prev, selected stays equal to first_visible + highlight_row; the list
    // scrolls only when the highlight is at its edge.
    if (f->selected < f->count - 1) {
        ++f->selected;
        if (f->highlight_row == MENU_VISIBLE_ROWS - 1) {
            ++f->first_visible;
        } else {
            ++f->highlight_row;
        }
    } else {
        f->selected = f->first_visible = f->highlight_row = 0;
    }
    page_request_redraw();
}

void menu_prev() {
    MenuFrame* f = top();
    if (f == nullptr) return;
    if (f->selected > 0) {
        --f->selected;
        if (f->highlight_row == 0) {
            --f->first_visible;
        } else {
            --f->highlight_row;
        }
    } else if (f->count > 0) {
        // Wraps to the end: with 8 items and 5 visible rows, selected is 7, highlight_row 4 and
        // first_visible 3.
        const int32_t visible = std::min(f->count, MENU_VISIBLE_ROWS);
        f->selected = f->count - 1;
        f->highlight_row = visible - 1;
        f->first_visible = f->count - visible;
    }
    page_request_redraw();
}

void menu_back() {
    if (g_menu.depth < 0) return;
    --g_menu.depth;
    if (g_menu.depth < 0) {
        page_back();
        return;
    }
    // Selection and scroll position of the uncovered menu are kept; only its contents are filled
    // anew.
    fill_top();
}

void menu_select() {
    const MenuFrame* f = top();
    if (f == nullptr || f->selected < 0 || f->selected >= f->count) return;
    const MenuHandler handler = f->items[static_cast<size_t>(f->selected)].handler;
    if (handler != nullptr) handler();
}

void menu_refresh() {
    fill_top();
}

int32_t menu_depth() {
    return g_menu.depth;
}

const MenuFrame* menu_top() {
    return top();
}

void menu_reset() {
    // Leaves the old frames in place, as the next push clears the one it takes.
    g_menu.depth = -1;
}
