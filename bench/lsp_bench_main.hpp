#pragma once
// main() of a benchmark whose servers run inside its own process: with the
// allocator settings the shipped server gives itself, so that the figures are
// those of the server an editor starts.
#include <benchmark/benchmark.h>

#include "kiv/lsp/allocator_settings.hpp"

namespace kiv::bench {

inline int run_benchmarks_as_the_server_runs(int argc, char** argv) {
  kiv::lsp::restart_with_allocator_settings(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kiv::bench
