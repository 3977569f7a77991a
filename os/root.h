// The device root. With HELMDISPLAY_ROOT=DIR set, every absolute path the program opens,
// runs or examines lives below DIR, so that the program runs unchanged against simulated
// devices; unset, paths are used exactly as given. Every module resolves its paths here.
#pragma once

#include <cstddef>

// True when a device root is in use.
bool root_active();
// The root directory without a trailing slash; "" when none is in use.
const char* root_dir();
// Writes the path to open for the absolute path abs into out (at most size bytes with the
// terminating zero). Relative paths are not moved. False when the result did not fit (out then
// holds an empty string, so that a cut path is never opened).
bool root_path(const char* abs, char* out, size_t size);
// Replaces the root taken from the environment; for tests and tools, before any thread starts.
// Null or "" means no root.
void root_set(const char* dir);
// True when no root is in use, or the root is an existing directory.
bool root_is_usable();
