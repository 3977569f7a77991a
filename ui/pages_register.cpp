#include "ui/pages_register.h"

#include "storage/settings.h"
#include "ui/key_bar.h"
#include "ui/menu_page.h"
#include "ui/page.h"

void pages_register_all() {
    menu_page_register();
}

void pages_start() {
    key_bar_init();
    pages_register_all();
    page_show(settings_start_page());
}
