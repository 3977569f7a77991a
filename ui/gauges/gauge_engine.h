// Page 24, engine data: temperature, coolant pressure, fuel rate, load, hours and voltage of
// the engine this display stands for. Main thread.
#pragma once

#include "ui/page.h"

extern const page_record gauge_engine_page;
