// NMEA 2000 messages read as the display reads them, for "helmsim candump --decode" and
// "helmsim nodes". A message of a PGN the display receives goes through the display's own
// receive handler (n2k/rx_*.cpp) in helmsim's process, and what the handler wrote into this
// process's live data store is printed with the records' names and base units
// (live/live_names.h), so that a figure reads exactly as the display takes it. The decoder
// learns the engine management module's generation from the product information it sees, as
// the display does, and takes messages as a display at engine position 0 would. The network's
// own messages (address claim, request, product information, group functions, heartbeat) are
// read field by field. One thread uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/bus/canlog.h"

// Readies the handlers' state in this process: an empty live data store, no module generation.
void decode_init();
// "127488 engine parameters, rapid update from 0x20: engine_speed:0 4400 rpm, ..."; the source,
// and the destination of an addressed message, as hex addresses.
std::string decode_message(const N2kLogMessage& message);
// The PGN's name, null for one neither the display nor the network's own services use.
const char* decode_pgn_name(uint32_t pgn);

// The fields of a 64-bit NAME (address claim, PGN 60928).
struct DecodeName {
    uint32_t unique;
    uint16_t manufacturer;
    uint8_t device_instance;
    uint8_t function;
    uint8_t device_class;
    uint8_t system_instance;
    uint8_t industry;
    bool arbitrary;
};
DecodeName decode_name(uint64_t name);
// "unique 65537, manufacturer 1234, function 140, class 50, ..."
std::string decode_name_text(uint64_t name);

// The fields of a product information message (PGN 126996); false when it is too short.
struct DecodeProduct {
    uint16_t database_version;
    uint16_t product_code;
    std::string model_id, software_version, model_version, serial_code;
    uint8_t certification;
    uint8_t load;
};
bool decode_product(const uint8_t* data, size_t length, DecodeProduct* out);
// "model "Outboard EMM G2", software "1.0", ..."
std::string decode_product_text(const DecodeProduct& product);
