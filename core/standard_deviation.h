// The standard deviation from a variance computed out of running sums.
#pragma once

#include <cmath>
#include <limits>

namespace velix {

// A variance below 0 can only come from rounding (all values alike) and gives
// 0. One that is not finite comes from sums that overflowed: it gives a
// value that is not finite either, which the result files write as asterisks.
inline double standard_deviation(double variance) {
  if (!std::isfinite(variance)) return std::numeric_limits<double>::quiet_NaN();
  return variance > 0.0 ? std::sqrt(variance) : 0.0;
}

}  // namespace velix
