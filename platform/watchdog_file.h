// The simulated watchdog: a regular file at dev/watchdog below a device root records what the
// program did with the watchdog, so that tests and helmsim can see it. The record is rewritten
// at offset 0 after every operation. All fields little-endian u32.
#pragma once

#include <cstdint>

constexpr char WATCHDOG_FILE_MAGIC[8] = {'H', 'D', 'W', 'D', 'O', 'G', '1', '\0'};

struct WatchdogFileRecord {
    char magic[8];
    uint32_t opened;        // 1 while open
    uint32_t open_count;    // opens since the file was made
    uint32_t timeout_s;     // last timeout set
    uint32_t enabled;       // card enabled by the last set-options request
    uint32_t kicks;         // keep-alive requests since the file was made
    uint32_t last_kick_ms;  // monotonic clock_ms of the last keep-alive
    uint32_t magic_closes;  // closes that wrote "V" first
    uint32_t plain_closes;  // closes without the magic character
};
static_assert(sizeof(WatchdogFileRecord) == 40);
