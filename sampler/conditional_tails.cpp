#include "sampler/conditional_tails.h"

#include <cmath>
#include <numbers>

namespace velix {
namespace {

// P(X > t) for X normal with this mean and standard deviation, in full precision.
double upper_tail(double t, double mean, double sd) { return 0.5 * std::erfc((t - mean) / (sd * std::numbers::sqrt2)); }

}  // namespace

void accumulate_conditional_tails(AnalysisState& s, const std::vector<ResultColumn>& columns, int first, int last) {
  const double log2_bound = std::log2(s.ratio_lower_bound);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const ResultColumn& column = columns[c];
    if (!column.is_effect_column()) continue;
    const int m = static_cast<int>(c) + 1;
    const bool pair = column.kind == ColumnKind::level_pair;
    const double* sum_a = s.conditional_sum.column(column.solution_a);
    const double* precision_a = s.precision_sum.column(column.solution_a);
    const double* sum_b = pair ? s.conditional_sum.column(column.solution_b) : nullptr;
    const double* precision_b = pair ? s.precision_sum.column(column.solution_b) : nullptr;
    double* below = s.tail_below_sum.column(m);
    double* above = s.tail_above_sum.column(m);
    double* beyond = s.beyond_ratio_sum.column(m);
    // The bound in the column's own units: a covariate's ratio is over two of its SDs.
    const double unit = column.kind == ColumnKind::covariate ? 2.0 * s.cov_sd_out[column.covariate_rank] : 1.0;
    const double bound = log2_bound / unit;
    for (int p = first - 1; p < last; ++p) {
      double mean = sum_a[p] / precision_a[p], variance = 1.0 / precision_a[p];
      if (pair) {
        mean -= sum_b[p] / precision_b[p];
        variance += 1.0 / precision_b[p];
      }
      const double sd = std::sqrt(variance);
      // The tail on the side away from the mean is computed, its complement taken.
      const double away = upper_tail(std::fabs(mean), 0.0, sd);
      below[p] += mean > 0.0 ? away : 1.0 - away;
      above[p] += mean > 0.0 ? 1.0 - away : away;
      if (column.kind == ColumnKind::single_level) continue;
      beyond[p] += log2_bound > 0.0 ? upper_tail(bound, mean, sd) + upper_tail(bound, -mean, sd) : 1.0;
    }
  }
}

}  // namespace velix
