// How the texts and the pages follow the settings record when it changes as a whole: the
// record's change subscriber, which start-up registers with settings_set_change_hook.
#pragma once

#include <cstdint>

#include "storage/settings.h"

void ui_follow_settings(SettingsChange change, uint32_t language);
