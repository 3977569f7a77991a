/*
 * Shows the top frame of the menu stack as a page and hands the keys to the menu functions. Entry
 * fills an empty stack through the registered push function, and drawing works from whatever frame
 * is then on top, so the push function has to be set before the first entry. Leaving commits the
 * settings.
 */
#include "ui/settings/menu_page.h"

#include <algorithm>

#include "gfx/bitmaps.h"
#include "storage/settings.h"
#include "ui/page.h"
#include "ui/widgets/key_bar.h"
#include "ui/widgets/list_widget.h"
#include "ui/widgets/menu.h"
#include "ui/widgets/settings_frame.h"

namespace {

MenuRootPush g_push_root = nullptr;

}  // namespace

void menu_page_set_root(MenuRootPush push_root) {
    g_push_root = push_root;
}

void menu_page_enter() {
    if (menu_depth() < 0) {
        if (g_push_root != nullptr) g_push_root();
        return;
    }
    menu_refresh();
}

void menu_page_draw() {
    const MenuFrame* f = menu_top();
    // With no frame on top the page leaves before it touches the keys or the screen.
    if (f == nullptr) {
        page_back();
        return;
    }
    key_bar_enable(KEY_BAR_HEIGHT);
    key_bar_set_images(1, gfx_img_key_blank, gfx_img_key_blank_pressed);
    key_bar_set_images(2, gfx_img_key_up, gfx_img_key_up_pressed);
    key_bar_on_release(2, menu_prev);
    key_bar_set_images(3, gfx_img_key_right, gfx_img_key_right_pressed);
    key_bar_on_release(3, menu_select);
    key_bar_set_images(4, gfx_img_key_down, gfx_img_key_down_pressed);
    key_bar_on_release(4, menu_next);
    key_bar_set_images(5, gfx_img_key_back, gfx_img_key_back_pressed);
    key_bar_on_release(5, menu_back);

    settings_frame_draw(f->title);
    const int32_t rows = std::min(f->count, MENU_VISIBLE_ROWS);
    for (int32_t j = 0; j < rows; ++j) {
        const int32_t index = f->first_visible + j;
        // With five items and first_visible 3, j = 2 gives index 5 and ends the list, so a short
        // last screen does not read past the items.
        if (index < 0 || index >= f->count) break;
        const MenuItem& item = f->items[static_cast<size_t>(index)];
        list_draw_row(f->list_top, j, item.text, item.value, j == f->highlight_row, false);
    }
}

void menu_page_exit() {
    settings_force_commit();
}

const page_record menu_page = {
    .id = PAGE_SETTINGS_MENU,
    .on_enter = menu_page_enter,
    .on_draw = menu_page_draw,
    .on_exit = menu_page_exit,
};
