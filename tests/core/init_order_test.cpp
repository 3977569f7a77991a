// The initialisation's order, held against what its steps need of each other. A swap that
// breaks one of these goes unseen in a run that starts normally: a fault reported while the
// fault sink is missing is simply dropped.
#include <gtest/gtest.h>

#include "core/console.h"
#include "core/startup.h"
#include "live/live.h"
#include "n2k/n2k.h"
#include "storage/settings.h"
#include "ui/faults/fault_display.h"
#include "ui/gauges/trip_computer.h"

namespace {

using Step = void (*)();

int position(Step run) {
    int found = -1, count = 0;
    const std::span<const InitStep> steps = init_steps();
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].run != run) continue;
        found = static_cast<int>(i);
        ++count;
    }
    return count == 1 ? found : -1;
}

TEST(InitOrder, EachStepComesAfterWhatItNeeds) {
    const struct {
        Step first, then;
        const char* why;
    } orders[] = {
        {init_hardware, live_init, "the timer service takes the live store's aging timer"},
        {settings_apply, settings_start_economy_timer, "the sampling period is the record's"},
        {settings_apply, fault_display_init, "the fault texts are built in the stored language"},
        {fault_display_init, n2k_setup,
         "the fault sink is attached before the network delivers its first fault report"},
        {live_init, n2k_setup, "the receive handlers write the live store"},
        {settings_apply, n2k_setup, "the NAME carries the stored instances and position"},
        {live_init, trip_computer_start, "the trip computer publishes its totals in the store"},
    };
    for (const auto& o : orders) {
        SCOPED_TRACE(o.why);
        const int first = position(o.first);
        const int then = position(o.then);
        ASSERT_GE(first, 0) << "a step that runs exactly once";
        ASSERT_GE(then, 0) << "a step that runs exactly once";
        EXPECT_LT(first, then) << init_steps()[static_cast<size_t>(first)].name
                               << " must come before "
                               << init_steps()[static_cast<size_t>(then)].name;
    }
    EXPECT_GE(position(console_start), 0);
}

}  // namespace
