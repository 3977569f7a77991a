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

// With the lock held: marks the record dirty, stores the value and commits.
template <typename Field, typename Value>
void settings_store_at_once(Field& field, Value value) {
    g_settings.dirty = true;
    field = static_cast<Field>(value);
    settings_commit();
}
