// Start-up: the key bar, every page in the order the page manager holds them, and the start
// page. Main thread, once, after the page manager and the settings record.
#pragma once

// Registers the pages of the start-up table, in its order; a page whose module is not built in
// is simply absent, so a key that leads to it does nothing.
void pages_register_all();
// The key bar, the pages, then the start page from the settings record (one of kGaugePageIds;
// any other stored value shows the first).
void pages_start();
