/*
 * Keeps three process-wide atomics behind plain functions; the exit code is stored before the
 * request flag, so a thread that sees the request also reads its code.
 */
#include "core/app_state.h"

#include <atomic>

namespace {
std::atomic<int> g_exit_code{0};
std::atomic<bool> g_shutdown_requested{false};
std::atomic<bool> g_app_started{false};
}  // namespace

void request_shutdown(int code) {
    g_exit_code.store(code);
    g_shutdown_requested.store(true);
}

bool is_shutdown_requested() {
    return g_shutdown_requested.load();
}
int get_exit_code() {
    return g_exit_code.load();
}
void app_set_started() {
    g_app_started.store(true);
}
bool app_is_started() {
    return g_app_started.load();
}
