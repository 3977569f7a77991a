#include "ui/pages_register.h"

#include "storage/settings.h"
#include "ui/calibration/calibration_pages.h"
#include "ui/faults/page_fault_list.h"
#include "ui/gauges/gauge_economy.h"
#include "ui/gauges/gauge_engine.h"
#include "ui/gauges/gauge_trip.h"
#include "ui/gauges/gauges_home.h"
#include "ui/gauges/gauges_tanks.h"
#include "ui/page.h"
#include "ui/settings/menu_page.h"
#include "ui/settings/settings_menus.h"
#include "ui/widgets/key_bar.h"

void pages_register_all() {
    trim_calibration_page_register();
    tilt_calibration_page_register();
    calibrations_page_register();
    fluid_tanks_page_register();
    fluid_levels_page_register();
    mode_select_page_register();
    language_page_register();
    gauges_home_register(PAGE_GAUGES_1);
    gauges_home_register(PAGE_GAUGES_2);
    gauges_home_register(PAGE_GAUGES_3);
    gauge_engine_register();
    gauges_tanks_register(PAGE_GAUGES_5);
    gauges_tanks_register(PAGE_GAUGES_6);
    gauge_economy_register();
    gauge_trip_register();
    fluid_tank_setup_page_register();
    settings_menus_register();
    menu_page_register();
    fault_list_page_register();
    units_page_register();
    firmware_info_page_register();
    restore_defaults_page_register();
}

// The record keeps the start page by id and checks it against its own range of gauge ids.
static_assert(SETTINGS_START_PAGE_FIRST == PAGE_GAUGES_1 &&
                  SETTINGS_START_PAGE_LAST == PAGE_GAUGES_8,
              "the settings record's start pages are the gauge pages");

void pages_start() {
    key_bar_init();
    pages_register_all();
    page_show(settings_start_page());
}
