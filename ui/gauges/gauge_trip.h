// Page 28, the two trip logs: distance, run time and fuel consumed since each reset. Main
// thread.
#pragma once

#include "ui/page.h"

extern const page_record gauge_trip_page;
