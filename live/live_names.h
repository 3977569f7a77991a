// The live data store's quantities by name: each id's name (its LIVE_ constant in lower case
// without the prefix, "engine_speed") and the base unit its value is kept in, so that a person
// can ask for a value by what it is and read it with its unit. The console's "live" and
// helmsim's decoded traffic and samples read them. Any thread: the table is constant.
#pragma once

#include <cstdint>
#include <span>

struct LiveName {
    int32_t id;
    const char* name;
    // "rpm", "C", "kPa", "%", "s", "L/h", "L", "nmi", "kn", "m", "deg", "V", "L/100km";
    // "address" for a source-address record, "" for a code or a flag.
    const char* unit;
};

// Every named id, in id order; the spare ids have no row.
std::span<const LiveName> live_names();
// The row of an id; null for a spare id or one outside the table.
const LiveName* live_name_of(int32_t id);
// The id of a name, case ignored and "live_" before it allowed ("LIVE_SOG" is "sog"); -1 when
// no id has that name.
int32_t live_id_named(const char* name);
