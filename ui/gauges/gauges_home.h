// The home pages 21, 22 and 23: speed and engine speed with trim, fuel, fuel rate and the
// coolant pressure or engine temperature. Main thread.
#pragma once

#include "ui/page.h"

extern const page_record gauges_home_1_page;
extern const page_record gauges_home_2_page;
extern const page_record gauges_home_3_page;
