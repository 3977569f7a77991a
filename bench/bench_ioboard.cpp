// The I/O board link: what receiving and handling the board's reports costs against the line's
// byte rate, and a whole firmware update over a pty to the simulated board.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/ioboard.h"
#include "io/ioboard_state.h"
#include "os/clock.h"
#include "os/root.h"
#include "os/thread.h"
#include "sim/board/ioboard_firmware_image.h"
#include "sim/board/ioboard_sim.h"

namespace {

constexpr double kLineBytesPerSecond = 115200.0 / 10.0;  // 8N1: ten bits a byte

// Ten seconds of what the simulated board streams for one bank or two: the same mix of
// reports, at the same rates, as the display receives.
std::string recorded_stream(int banks) {
    auto board = std::make_unique<SimBoard>();
    SimBoardConfig config;
    config.image = ioboard_firmware_image(1, 16);
    config.scenario.senders = {120, 33, 240, 10, 180, 0, 0, 90, 0, 0, 0, 0, 0, 0};
    config.scenario.inputs = {2.5f, 0, 1.2f, 0, 4.5f};
    config.scenario.frequency = 52.0f;
    ioboard_sim_board_init(board.get(), config);
    char t[16];
    std::snprintf(t, sizeof t, "$T,%d", banks);
    char framed[32];
    const size_t n = ioboard_sentence_frame(framed, sizeof framed, t);
    ioboard_sim_board_input(board.get(), reinterpret_cast<const uint8_t*>(framed), n, 0);
    for (uint32_t ms = 0; ms < 10000; ms += 10)
        ioboard_sim_board_tick(board.get(), ms);
    return board->out;
}

void receive_and_handle(benchmark::State& state, int banks) {
    const std::string stream = recorded_stream(banks);
    auto s = std::make_unique<IoboardState>();
    os_mutex_create(&s->mutex);
    s->v.link_state = 1;
    s->v.banks_sent = banks;
    s->v.hardware_version = 2;
    s->v.setting = 0xFF;
    // Some inputs resistive through the factory tables, as a boat with tank senders has them;
    // the board's reports then ask for the configuration once, which is sent to a closed port.
    s->v.resistive_mask = 0x008F;
    s->v.mode = 2;
    for (float& f : s->v.ref_filter)
        f = 0.5f;
    for (float& f : s->v.input_filter)
        f = 0.5f;
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    int64_t sentences = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < stream.size(); ++i) {
            if (!ioboard_framer_feed(&s->framer, bytes[i])) continue;
            OsMutexGuard lock(&s->mutex);
            ioboard_handle_reply(*s, s->framer.text);
            ++sentences;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
    state.counters["sentences/s"] =
        benchmark::Counter(static_cast<double>(sentences), benchmark::Counter::kIsRate);
    state.counters["x line rate"] =
        benchmark::Counter(static_cast<double>(stream.size()) / kLineBytesPerSecond,
                           benchmark::Counter::kIsIterationInvariantRate);
    os_mutex_destroy(&s->mutex);
}

void BM_ReceiveAndHandleOneBank(benchmark::State& state) {
    receive_and_handle(state, 1);
}
BENCHMARK(BM_ReceiveAndHandleOneBank);

void BM_ReceiveAndHandleTwoBanks(benchmark::State& state) {
    receive_and_handle(state, 2);
}
BENCHMARK(BM_ReceiveAndHandleTwoBanks);

// A blank board flashed with an image of typical content over the pty, until it streams.
void BM_FirmwareUpdateOverPty(benchmark::State& state) {
    static std::string root = "/tmp/helmbench-ioboard-XXXXXX";
    if (mkdtemp(root.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    root_set(root.c_str());
    const size_t code = static_cast<size_t>(state.range(0));
    if (!ioboard_firmware_write(root + "/app/bin/ioboard0.bin", IOBOARD_SIM_FIRMWARE_VERSION,
                                code)) {
        state.SkipWithError("cannot write the image");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        SimBoardConfig blank;
        if (!ioboard_sim_start(root + "/dev/ttySP2", blank)) {
            state.SkipWithError("no simulated board");
            return;
        }
        ioboard_forget_probe();
        // The link's own messages would drown the figures.
        std::fflush(stdout);
        const int saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
        const uint64_t t0 = clock_us();
        ioboard_init();
        while (ioboard_data_valid() == 0 && clock_us() - t0 < 600000000ull)
            os_sleep_ms(5);
        seconds = static_cast<double>(clock_us() - t0) / 1e6;
        ioboard_stop();
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        state.SetIterationTime(seconds);
        const SimBoardStats stats = ioboard_sim_stats();
        state.counters["programmed"] = stats.programs;
        state.counters["skipped 0xFF"] =
            static_cast<double>(IOBOARD_FLASH_END - IOBOARD_FLASH_BASE + 1 - stats.programs);
        state.counters["seconds"] = seconds;
        ioboard_sim_stop();
    }
    root_set(nullptr);
}
BENCHMARK(BM_FirmwareUpdateOverPty)
    ->Arg(IOBOARD_TYPICAL_CODE_BYTES)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
