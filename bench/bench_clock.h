#pragma once
// The benchmarks' clock: wall time in seconds since a point.
#include <chrono>

namespace ferry::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace ferry::bench
