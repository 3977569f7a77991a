// The settings record: what pages, timers and receive handlers pay per call. The store is not
// opened, so a write-out is the memory copy into the image without the writer's file I/O.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "os/root.h"
#include "storage/settings.h"
#include "storage/settings_record.h"

namespace {

// The store is never opened: its image is all zero, which is a record with a valid CRC, so the
// load touches no device.
void setup_record() {
    static bool done = false;
    if (done) return;
    // A device root of its own, so that backlight writes of the defaults never reach this
    // machine's /sys.
    static std::string root = "/tmp/helmbench-XXXXXX";
    if (mkdtemp(root.data()) != nullptr) root_set(root.c_str());
    settings_load();
    done = true;
}

// The 60-second timer and the menus' exit: the dirty byte is set, the CRC shows no change.
void BM_ForceCommitNoChange(benchmark::State& state) {
    setup_record();
    for (auto _ : state)
        settings_force_commit();
}
BENCHMARK(BM_ForceCommitNoChange);

void BM_CommitNothingDirty(benchmark::State& state) {
    setup_record();
    for (auto _ : state)
        settings_commit();
}
BENCHMARK(BM_CommitNothingDirty);

void BM_Getter(benchmark::State& state) {
    setup_record();
    for (auto _ : state)
        benchmark::DoNotOptimize(settings_engine_position());
}
BENCHMARK(BM_Getter);

// The trip computer's once-a-second store: a change written out into the store image.
void BM_SetterWriteOut(benchmark::State& state) {
    setup_record();
    float distance = 0.0f;
    for (auto _ : state)
        settings_set_distance_log(distance += 1.0f);
}
BENCHMARK(BM_SetterWriteOut);

void BM_Crc16Record(benchmark::State& state) {
    uint8_t body[SETTINGS_RECORD_SIZE - SETTINGS_CRC_OFFSET] = {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(body);
        benchmark::DoNotOptimize(crc16_xmodem(body, sizeof body));
    }
}
BENCHMARK(BM_Crc16Record);

}  // namespace

BENCHMARK_MAIN();
