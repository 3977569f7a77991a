// The live data store and the software timers: costs on the paths that run every frame or
// every tick.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "live/live.h"
#include "os/timer.h"

namespace {

void setup_store() {
    static bool done = false;
    if (done) return;
    timer_init(20);
    live_init();
    done = true;
}

void BM_LiveGet(benchmark::State& state) {
    setup_store();
    const float v = 1500.0f;
    live_set(LIVE_ENGINE_SPEED, 0, &v, LIVE_TYPE_FLOAT, LIVE_STATUS_STANDARD);
    LiveRecord r{};
    for (auto _ : state) {
        live_get(&r, LIVE_ENGINE_SPEED, 0);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_LiveGet);

void BM_LiveSet(benchmark::State& state) {
    setup_store();
    float v = 0.0f;
    for (auto _ : state) {
        v += 1.0f;
        live_set(LIVE_ENGINE_SPEED, 1, &v, LIVE_TYPE_FLOAT, LIVE_STATUS_STANDARD);
    }
}
BENCHMARK(BM_LiveSet);

// The same two operations while three other threads write records, as the stack's input
// thread, the trip computer and the derived values do on the board (with far less traffic).
template <bool kGet>
void BM_LiveContended(benchmark::State& state) {
    setup_store();
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        writers.emplace_back([&stop, w] {
            float v = 0.0f;
            while (!stop.load(std::memory_order_relaxed)) {
                v += 1.0f;
                live_set(LIVE_SOG + w, 0, &v, LIVE_TYPE_FLOAT, LIVE_STATUS_STANDARD);
            }
        });
    }
    LiveRecord r{};
    float v = 0.0f;
    for (auto _ : state) {
        if constexpr (kGet) {
            live_get(&r, LIVE_ENGINE_SPEED, 0);
            benchmark::DoNotOptimize(r);
        } else {
            v += 1.0f;
            live_set(LIVE_ENGINE_SPEED, 2, &v, LIVE_TYPE_FLOAT, LIVE_STATUS_STANDARD);
        }
    }
    stop.store(true);
    for (auto& t : writers)
        t.join();
}
BENCHMARK(BM_LiveContended<true>)->Name("BM_LiveGet_3Writers")->UseRealTime();
BENCHMARK(BM_LiveContended<false>)->Name("BM_LiveSet_3Writers")->UseRealTime();

template <int N>
void noop() {
    benchmark::ClobberMemory();
}

template <int... I>
void register_timers(std::integer_sequence<int, I...>) {
    // Long periods: the tick walks every slot, as on the board, without running callbacks.
    (timer_register(noop<I>, 600000, 600000), ...);
}

void BM_TimerTick20(benchmark::State& state) {
    timer_init(20);
    register_timers(std::make_integer_sequence<int, 20>{});
    for (auto _ : state)
        timer_tick();
}
BENCHMARK(BM_TimerTick20);

}  // namespace

BENCHMARK_MAIN();
