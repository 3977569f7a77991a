// The settings module's one instance, shared by its source files only.
#pragma once

#include <mutex>

#include "storage/settings.h"
#include "storage/settings_record.h"

struct SettingsState {
    // Recursive: setters commit, and the defaults run setters, under the same hold.
    std::recursive_mutex lock;
    SettingsRecord record{};
    bool dirty = false;  // a change waits for the next commit
};

extern SettingsState g_settings;

using SettingsHold = std::lock_guard<std::recursive_mutex>;

// The backlight levels of the record's steps now (a step above 9 counts as 9), read under the
// lock. The record's setters decide under the lock and set the lights after releasing it, with
// these: a light's sysfs write may be slow, and the main loop reads the record every frame.
// The backlight asks for the level when its turn to write comes, so the lights end at the
// record's steps whichever thread changed them last.
uint32_t settings_panel_level_now();
uint32_t settings_key_level_now();

// Tells the change subscriber, if any; called with the lock released.
void settings_tell_change(SettingsChange change, uint32_t language = 0);

// With the lock held: marks the record dirty, stores the value and commits.
template <typename Field, typename Value>
void settings_store_at_once(Field& field, Value value) {
    g_settings.dirty = true;
    field = static_cast<Field>(value);
    settings_commit();
}
