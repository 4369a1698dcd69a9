// A small, fixed random sequence (splitmix64): the same seed gives the same trees on every
// machine and every day, so benchmark figures compare.
#pragma once

#include <cmath>
#include <cstdint>

namespace volumar::bench {

struct TRandom {
  uint64_t State;
  uint64_t Next() {
    uint64_t z = (State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  uint64_t Below(uint64_t n) { return Next() % n; }
  double Normal() {
    double u = Unit();
    double v = Unit();
    return std::sqrt(-2.0 * std::log(u + 1e-300)) * std::cos(2.0 * 3.141592653589793 * v);
  }
  // Log-uniform in [lo, hi).
  uint64_t LogUniform(double lo, double hi) {
    return static_cast<uint64_t>(std::exp(std::log(lo) + Unit() * (std::log(hi) - std::log(lo))));
  }
};

}  // namespace volumar::bench
