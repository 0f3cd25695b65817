// Cost of one scope and loudness producer frame for 1, 8 and 32 watched channels.

#include "tests/media_engine/producer_rig.h"

#include <benchmark/benchmark.h>

namespace {

void producerFrame(benchmark::State& state) {
    lintra::media::test::ProducerRig rig(static_cast<int>(state.range(0)));
    rig.settle();
    if (rig.frameMax(0) < 0.2f) state.SkipWithError("the producer reads no signal");
    for (auto _ : state) {
        rig.service().onScopeFrame();
        benchmark::ClobberMemory();
    }
    state.counters["channels"] = static_cast<double>(state.range(0));
}

}  // namespace

BENCHMARK(producerFrame)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
