/*
 * Picks the value at fraction p of a set of samples by nearest rank, without interpolating; p runs
 * from 0 to 1.
 */
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

namespace kiv::bench {

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // With four values and p = 0.5, 0.5 * 3 + 0.5 = 2 picks the third smallest; empty input has
  // already returned, so size() - 1 cannot wrap.
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

}  // namespace kiv::bench
