// Which frames a dump shows: identifier filters as candump of can-utils writes them after the
// interface ("can1,18EEFF00:03FFFF00,123~7FF"), and the NMEA 2000 PGNs and source addresses
// helmsim's own options name.
//
// ID:MASK matches a frame whose identifier, with the 29-bit flag (0x80000000) set for an
// extended frame and the remote flag (0x40000000) for a remote one, equals ID under MASK;
// ID~MASK matches when it does not. IDs and masks are hexadecimal; an ID of 8 digits has the
// 29-bit flag set, so that "12345678:DFFFFFFF" matches that extended identifier alone and
// "123:7FF" both kinds of frame. A frame passes when any filter matches; "j" among them
// joins them, and it passes only when every one matches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "can/canport.h"

struct CanIdFilter {
    uint32_t id;
    uint32_t mask;
    bool inverted;
};

struct CanDumpFilter {
    std::vector<CanIdFilter> ids;
    bool join = false;
    std::vector<uint32_t> pgns;    // of 29-bit frames; none: any
    std::vector<uint8_t> sources;  // of 29-bit frames; none: any
};

// "IFACE" or "IFACE,FILTER,...": the interface in *iface and the filters added to *out. False
// with the reason for a filter that is none of ID:MASK, ID~MASK or j.
bool can_filter_parse(const std::string& text, std::string* iface, CanDumpFilter* out,
                      std::string* why);
// The frame passes the identifier filters, the PGNs and the sources.
bool can_filter_pass(const CanDumpFilter& filter, const CanFrame& frame);
