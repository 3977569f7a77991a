// Texts and the fault table: the change of language runs inside one frame on the main thread,
// and the receive thread looks up every bit of a fault message.
#include <benchmark/benchmark.h>

#include "ui/texts/alarm_text.h"
#include "ui/texts/fault_table.h"
#include "ui/texts/texts.h"

namespace {

// The part of apply_language that grows with the table: re-splitting all 349 alarm texts.
void BM_FaultTextsBuild(benchmark::State& state) {
    uint32_t language = LANGUAGE_ENGLISH;
    for (auto _ : state) {
        fault_texts_build(language);
        language = language == LANGUAGE_ENGLISH ? LANGUAGE_GERMAN : LANGUAGE_ENGLISH;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FaultTextsBuild);

void BM_SplitAlarmText(benchmark::State& state) {
    const char* text = general_texts[fault_text_id(0)][LANGUAGE_FRENCH];
    AlarmFields fields;
    for (auto _ : state) {
        split_alarm_text(text, fields);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SplitAlarmText);

// One fault message: 29 bytes of bits, each looked up whether or not it is set.
void BM_FaultFindMessage(benchmark::State& state) {
    for (auto _ : state) {
        for (uint32_t code = 1; code <= 232; ++code)
            benchmark::DoNotOptimize(fault_find(FAULT_GROUP_EMM, code));
    }
}
BENCHMARK(BM_FaultFindMessage);

}  // namespace

BENCHMARK_MAIN();
