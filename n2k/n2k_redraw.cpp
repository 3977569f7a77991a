/*
 * Merges any requests raised before a take into one pending redraw.
 */
#include "n2k/n2k_redraw.h"

#include <atomic>

namespace {

std::atomic<bool> g_redraw{false};

}  // namespace

void n2k_request_redraw() {
    g_redraw.store(true);
}

bool n2k_take_redraw() {
    return g_redraw.exchange(false);
}
