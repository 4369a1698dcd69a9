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

// One number text after another over the sizes above, so every branch is timed.
template <typename TFormat>
void BM_Format(benchmark::State& state, TFormat format) {
  TProcessScope scope;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(format(Sizes[i]));
    i = (i + 1) % Sizes.size();
  }
}
BENCHMARK_CAPTURE(BM_Format, FormatSize, [](int64_t v) { return FormatSize(v); });
BENCHMARK_CAPTURE(BM_Format, FormatPercent,
                  [](int64_t v) { return FormatPercent(v, Sizes.back()); });
BENCHMARK_CAPTURE(BM_Format, FormatPlain, [](int64_t v) { return FormatPlain(v); });

}  // namespace
}  // namespace volumar::bench
