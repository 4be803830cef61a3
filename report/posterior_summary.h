// Posterior mean and standard deviation from a running sum and sum of squares.
#pragma once

#include <string>

#include "core/analysis_state.h"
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

// Two decimal digits spelled with digit_chars: 1 -> "01", 10 -> "10".
inline std::string two_digits(int n) {
  auto digit = [](int d) { return digit_chars[d == 0 ? 9 : d - 1]; };
  return {digit(n / 10 % 10), digit(n % 10)};
}

}  // namespace velix
