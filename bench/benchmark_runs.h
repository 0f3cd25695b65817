#pragma once
// Runs of the benchmarks a bench registers, as its command line names them.

#include <benchmark/benchmark.h>

namespace lintra::bench {

// Every named benchmark on the library's console. `argc` is the program's own: an application made
// on it sees the arguments the library leaves.
inline void runBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

// Every named benchmark through a `Reporter` that prints them as it keeps their figures, then
// `printSummary` on what it kept. An argument the library does not know fails the run (1).
template <typename Reporter>
int runBenchmarks(int argc, char** argv, void (*printSummary)(const Reporter&)) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace lintra::bench
