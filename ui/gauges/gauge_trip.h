// Page 28, the two trip logs: distance, run time and fuel consumed since each reset. Main
// thread.
#pragma once

void gauge_trip_register();
