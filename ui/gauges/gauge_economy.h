// Page 27, fuel economy with trim, load, speed, range, total fuel rate and fuel remaining.
// Main thread.
#pragma once

void gauge_economy_register();
