#include "sampler/conditional_tails.h"

#include <cmath>
#include <numbers>

namespace velix {
namespace {

// One probe's full conditional of every solution column of the effects with
// output flag 1: the sum of w r (w x r for a covariate) and the precision.
struct ConditionalSums {
  double weighted[MAX_SOLUTION_COLUMNS + 1];
  double precision[MAX_SOLUTION_COLUMNS + 1];
};

double prior_precision(const AnalysisState& s, int k) {
  return k <= s.n_discrete || s.continuous_prior_normal ? 1.0 / s.effect_variance[k] : 0.0;
}

// Each array's residual leaving out every term, then each reported term added back.
void conditional_sums(const AnalysisState& s, int p, ConditionalSums& c) {
  for (int k = 1; k <= s.n_effects; ++k) {
    if (s.effect_output[k] != 1) continue;
    const int j0 = first_solution_column(s, k), levels = k <= s.n_discrete ? s.effect_levels[k] : 1;
    for (int j = j0; j < j0 + levels; ++j) {
      c.weighted[j] = 0.0;
      c.precision[j] = prior_precision(s, k);
    }
  }
  const int L = s.n_levels_total;
  for (int a = 1; a <= s.n_arrays; ++a) {
    double e = s.expr.at(p, a) - s.array_effect[a];
    for (int k = 1; k <= s.n_discrete; ++k)
      if (const int code = s.level_code(a, k); code != 0) e -= s.solution.at(p, code);
    for (int c = 1; c <= s.n_continuous; ++c)
      if (const double x = s.covariate(a, c); x != 0.0) e -= s.solution.at(p, L + c) * x;
    const double w = 1.0 / s.residual_variance.at(p, s.residual_group(a));
    for (int k = 1; k <= s.n_discrete; ++k) {
      const int code = s.level_code(a, k);
      if (code == 0 || s.effect_output[k] != 1) continue;
      c.weighted[code] += w * (e + s.solution.at(p, code));
      c.precision[code] += w;
    }
    for (int v = 1; v <= s.n_continuous; ++v) {
      const double x = s.covariate(a, v);
      if (x == 0.0 || s.effect_output[s.n_discrete + v] != 1) continue;
      c.weighted[L + v] += w * x * (e + s.solution.at(p, L + v) * x);
      c.precision[L + v] += w * x * x;
    }
  }
}

// P(X > t) for X normal with this mean and standard deviation, in full precision.
double upper_tail(double t, double mean, double sd) { return 0.5 * std::erfc((t - mean) / (sd * std::numbers::sqrt2)); }

}  // namespace

void accumulate_conditional_tails(AnalysisState& s, const std::vector<ResultColumn>& columns, int first, int last) {
  const double log2_bound = std::log2(s.ratio_lower_bound);
  ConditionalSums c;
  for (int p = first; p <= last; ++p) {
    conditional_sums(s, p, c);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const ResultColumn& column = columns[i];
      if (!column.is_effect_column()) continue;
      const int m = static_cast<int>(i) + 1, a = column.solution_a, b = column.solution_b;
      double mean = c.weighted[a] / c.precision[a], variance = 1.0 / c.precision[a];
      if (column.kind == ColumnKind::level_pair) {
        mean -= c.weighted[b] / c.precision[b];
        variance += 1.0 / c.precision[b];
      }
      const double sd = std::sqrt(variance);
      // The tail on the side away from the mean is computed, its complement taken.
      const double away = upper_tail(std::fabs(mean), 0.0, sd);
      s.tail_below_sum.at(p, m) += mean > 0.0 ? away : 1.0 - away;
      s.tail_above_sum.at(p, m) += mean > 0.0 ? 1.0 - away : away;
      if (column.kind == ColumnKind::single_level) continue;
      // The bound in the column's own units: a covariate's ratio is over two of its SDs.
      const double unit = column.kind == ColumnKind::covariate ? 2.0 * s.cov_sd_out[column.covariate_rank] : 1.0;
      const double bound = log2_bound / unit;
      s.beyond_ratio_sum.at(p, m) +=
          log2_bound > 0.0 ? upper_tail(bound, mean, sd) + upper_tail(bound, -mean, sd) : 1.0;
    }
  }
}

}  // namespace velix
