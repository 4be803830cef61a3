/*
 * Sums each probe's row of the expression table and divides by the array count; probes count from
 * 1, the result from 0.
 */
#include "tables/average_expression.h"

namespace velix {

std::vector<double> average_expression(const AnalysisState& s) {
  std::vector<double> average(static_cast<std::size_t>(s.n_probes));
  for (int p = 1; p <= s.n_probes; ++p) {
    double sum = 0.0;
    for (int a = 1; a <= s.n_arrays; ++a) sum += s.expr.at(p, a);
    average[static_cast<std::size_t>(p - 1)] = sum / s.n_arrays;
  }
  return average;
}

}  // namespace velix
