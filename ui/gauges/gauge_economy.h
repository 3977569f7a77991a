// Page 27, fuel economy with trim, load, speed, range, total fuel rate and fuel remaining.
// Main thread.
#pragma once

#include "ui/page.h"

extern const page_record gauge_economy_page;
