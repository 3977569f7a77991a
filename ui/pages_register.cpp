#include "ui/pages_register.h"

#include <iterator>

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

namespace {

// The pages in the order the page manager holds them. The gauge pages stand in the order of
// kGaugePageIds.
constexpr const page_record* kStartupPages[] = {
    &trim_calibration_page,
    &tilt_calibration_page,
    &calibrations_page,
    &fluid_tanks_page,
    &fluid_levels_page,
    &mode_select_page,
    &language_page,
    &gauges_home_1_page,
    &gauges_home_2_page,
    &gauges_home_3_page,
    &gauge_engine_page,
    &gauges_tanks_page,
    &gauges_tanks_aux_page,
    &gauge_economy_page,
    &gauge_trip_page,
    &fluid_tank_setup_page,
    &menu_page,
    &fault_list_page,
    &units_page,
    &firmware_info_page,
    &restore_defaults_page,
};
// A record beyond the page manager's capacity would be dropped without a word.
static_assert(std::size(kStartupPages) <= PAGE_MAX_PAGES,
              "the start-up pages fit the page manager");

}  // namespace

void pages_register_all() {
    settings_menus_register();
    for (const page_record* page : kStartupPages)
        page_register(*page);
}

// The record keeps the start page by id and checks it against its own range of gauge ids.
// The settings record sits below the pages and keeps the start page as a range of ids: the
// gauge pages (ascending, each once) must be exactly that range.
static_assert(kGaugePageIds.front() == SETTINGS_START_PAGE_FIRST &&
                  kGaugePageIds.back() == SETTINGS_START_PAGE_LAST &&
                  kGaugePageIds.size() == SETTINGS_START_PAGE_LAST - SETTINGS_START_PAGE_FIRST + 1,
              "the settings record's start pages are the gauge pages");

void pages_start() {
    key_bar_init();
    pages_register_all();
    // Comes last, because the start page must be registered before it can be shown.
    page_show(settings_start_page());
}
