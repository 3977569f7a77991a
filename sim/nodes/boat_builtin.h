// The boat files of sim/nodes/boats/, carried inside helmsim: written at build time by
// sim/nodes/boats/embed.cmake, one row per file, named by the file's name without ".boat".
#pragma once

#include <cstddef>

struct BoatBuiltin {
    const char* name;
    const char* text;
};

extern const BoatBuiltin kBoatBuiltins[];
extern const size_t kBoatBuiltinCount;
