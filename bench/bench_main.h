// The main function of every benchmark program: the program's parallel-loop wait policy first,
// as the player sets it at start-up, then Google Benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include "platform/parallel.h"

#define VKR_BENCHMARK_MAIN()                                            \
  int main(int argc, char** argv) {                                     \
    vkr::platform::set_parallel_wait_policy();                          \
    ::benchmark::Initialize(&argc, argv);                               \
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
    ::benchmark::RunSpecifiedBenchmarks();                              \
    ::benchmark::Shutdown();                                            \
    return 0;                                                           \
  }
