/*
 * Prints printf-style diagnostic lines to standard output when stream is 1 and the level is within
 * the limit. Both settings are atomic, so they may change while threads log; text beyond 159
 * characters is cut.
 */
#include "n2k/mq2k_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<int> g_stream{0};
std::atomic<int> g_level{0};
}  // namespace

void mq2k_log_options(int stream, int level) {
    g_stream.store(stream);
    g_level.store(level);
}

void mq2k_log(int level, const char* format, ...) {
    if (g_stream.load() != 1 || level > g_level.load()) return;
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::printf("MQ2K: %s\n", line);
}
