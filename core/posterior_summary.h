// Posterior mean and standard deviation from a running sum and sum of squares.
#pragma once

#include "core/standard_deviation.h"

namespace velix {

struct PosteriorSummary {
  double mean;
  double sd;
};

// mean = S / n; sd = sqrt((n Q - S^2) / (n (n - 1))), with a variance that
// rounding makes negative taken as 0 and one whose sums overflowed not finite.
inline PosteriorSummary summarise(double sum, double sum_sq, double n) {
  return {sum / n, standard_deviation((n * sum_sq - sum * sum) / (n * (n - 1.0)))};
}

}  // namespace velix
