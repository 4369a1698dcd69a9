// Number texts: every report row formats several of them.
#include <benchmark/benchmark.h>

#include <array>

#include "bench_support.h"
#include "report/format.h"

namespace volumar::bench {
namespace {

// Sizes of every unit and rounding case: bytes, KB, MB and GB, at and around the unit steps.
constexpr std::array<int64_t, 12> Sizes{0,          999,          1023,      1024,
                                        12345,      1048575,      5 << 20,   734003200,
                                        1073741823, 7835769241LL, 1LL << 40, 9000000000000LL};

void BM_FormatSize(benchmark::State& state) {
  TProcessScope scope;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatSize(Sizes[i]));
    i = (i + 1) % Sizes.size();
  }
}
BENCHMARK(BM_FormatSize);

void BM_FormatPercent(benchmark::State& state) {
  TProcessScope scope;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatPercent(Sizes[i], Sizes.back()));
    i = (i + 1) % Sizes.size();
  }
}
BENCHMARK(BM_FormatPercent);

void BM_FormatPlain(benchmark::State& state) {
  TProcessScope scope;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatPlain(Sizes[i]));
    i = (i + 1) % Sizes.size();
  }
}
BENCHMARK(BM_FormatPlain);

}  // namespace
}  // namespace volumar::bench
