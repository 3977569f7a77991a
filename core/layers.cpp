#include "core/layers.h"

#include "core/crash.h"
#include "display/pwm.h"
#include "os/thread.h"
#include "platform/buzzer.h"
#include "storage/settings.h"
#include "ui/settings_follow.h"

// The page manager connects itself to the live store (its frame hooks) and takes the network's
// redraw requests on its own; these are the rest.
void layers_connect() {
    os_thread_set_start_hook(crash_handler_install);
    buzzer_set_output(pwm_set_level);
    settings_set_change_hook(ui_follow_settings);
}
