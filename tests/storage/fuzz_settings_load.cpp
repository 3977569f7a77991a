// Any bytes as the two settings files at start-up: the store loads the primary, else the
// backup, else an erased image; the record loads from it, or the defaults when it is damaged;
// every getter answers within its range. Byte 0 says which files exist and whether each is
// padded with 0xFF to the store's size (a file of another size is not loaded), bytes 1-2 where
// the rest splits into the primary and the backup.
#include <errno.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "storage/settings.h"
#include "storage/settings_store.h"
#include "tests/support/fuzz_root.h"

namespace {

void write_file(const std::string& path, const uint8_t* data, size_t size, bool pad) {
    std::vector<uint8_t> bytes(data, data + size);
    if (pad && bytes.size() < SETTINGS_STORE_SIZE) bytes.resize(SETTINGS_STORE_SIZE, 0xFF);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = fuzz_root({"app/data/config"});
    if (size < 3) return 0;
    const std::string primary =
        root + "/app/data/config/" + program_invocation_short_name + "-eeprom.dat";
    const std::string backup = primary + ".old";
    std::remove(primary.c_str());
    std::remove(backup.c_str());
    const uint8_t layout = data[0];
    const size_t rest = size - 3;
    size_t split = static_cast<size_t>(data[1] | data[2] << 8);
    if (split > rest) split = rest;
    if ((layout & 1) != 0) write_file(primary, data + 3, split, (layout & 4) == 0);
    if ((layout & 2) != 0) write_file(backup, data + 3 + split, rest - split, (layout & 8) == 0);

    settings_store_open();
    settings_load();
    if (settings_start_page() < 21 || settings_start_page() > 28) std::abort();
    // Every getter once, so that a read outside the record shows.
    volatile uint64_t sink =
        settings_crc() + settings_sequence() + settings_language() + settings_backlight_level() +
        settings_key_backlight_level() + settings_key_beep_off() + settings_economy_next_slot() +
        settings_economy_last_slot() + settings_economy_sample_period() + settings_unit_pressure() +
        settings_unit_temperature() + settings_unit_volume() + settings_unit_distance() +
        settings_unit_flow() + settings_unit_speed() + settings_unit_depth() +
        settings_unit_kind15() + settings_unit_kind16() + settings_unit_economy() +
        settings_unit_system();
    for (uint32_t slot = 0; slot < 6; ++slot)
        sink = sink + static_cast<uint64_t>(settings_economy_history(slot) != 0.0f);
    (void)sink;
    settings_store_close();
    return 0;
}
