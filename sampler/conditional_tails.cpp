#include "sampler/conditional_tails.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velix {
namespace {

// Probes taken together, one per lane of the array loop: each array's
// values of a block lie side by side in the probe-major tables.
constexpr int lanes = 8;

// The full conditionals of every solution column of the effects with output
// flag 1, for a block of probes: the sum of w r (w x r for a covariate) and
// the precision.
struct BlockSums {
  double weighted[MAX_SOLUTION_COLUMNS + 1][lanes];
  double precision[MAX_SOLUTION_COLUMNS + 1][lanes];
};

double prior_precision(const AnalysisState& s, int k) {
  return k <= s.n_discrete || s.continuous_prior_normal ? 1.0 / s.effect_variance[k] : 0.0;
}

// Each array's residual leaving out every term, then each reported term
// added back, for probes p0 .. p0 + n - 1 (0-based).
void block_sums(const AnalysisState& s, int p0, int n, BlockSums& b) {
  for (int k = 1; k <= s.n_effects; ++k) {
    if (s.effect_output[k] != 1) continue;
    const int j0 = first_solution_column(s, k), levels = k <= s.n_discrete ? s.effect_levels[k] : 1;
    for (int j = j0; j < j0 + levels; ++j)
      for (int i = 0; i < lanes; ++i) {
        b.weighted[j][i] = 0.0;
        b.precision[j][i] = prior_precision(s, k);
      }
  }
  const int L = s.n_levels_total;
  double e[lanes], w[lanes];
  for (int a = 1; a <= s.n_arrays; ++a) {
    const double* y = s.expr.column(a) + p0;
    const double* v = s.residual_variance.column(s.residual_group(a)) + p0;
    for (int i = 0; i < n; ++i) {
      e[i] = y[i] - s.array_effect[a];
      w[i] = 1.0 / v[i];
    }
    for (int k = 1; k <= s.n_discrete; ++k)
      if (const int code = s.level_code(a, k); code != 0) {
        const double* level = s.solution.column(code) + p0;
        for (int i = 0; i < n; ++i) e[i] -= level[i];
      }
    for (int c = 1; c <= s.n_continuous; ++c)
      if (const double x = s.covariate(a, c); x != 0.0) {
        const double* slope = s.solution.column(L + c) + p0;
        for (int i = 0; i < n; ++i) e[i] -= slope[i] * x;
      }
    for (int k = 1; k <= s.n_discrete; ++k) {
      const int code = s.level_code(a, k);
      if (code == 0 || s.effect_output[k] != 1) continue;
      const double* level = s.solution.column(code) + p0;
      for (int i = 0; i < n; ++i) {
        b.weighted[code][i] += w[i] * (e[i] + level[i]);
        b.precision[code][i] += w[i];
      }
    }
    for (int c = 1; c <= s.n_continuous; ++c) {
      const double x = s.covariate(a, c);
      if (x == 0.0 || s.effect_output[s.n_discrete + c] != 1) continue;
      const double* slope = s.solution.column(L + c) + p0;
      for (int i = 0; i < n; ++i) {
        b.weighted[L + c][i] += w[i] * x * (e[i] + slope[i] * x);
        b.precision[L + c][i] += w[i] * x * x;
      }
    }
  }
}

// P(X > t) for X normal with this mean and standard deviation, in full precision.
double upper_tail(double t, double mean, double sd) { return 0.5 * std::erfc((t - mean) / (sd * std::numbers::sqrt2)); }

}  // namespace

void accumulate_conditional_tails(AnalysisState& s, const std::vector<ResultColumn>& columns, int first, int last) {
  const double log2_bound = std::log2(s.ratio_lower_bound);
  BlockSums b;
  for (int p0 = first - 1; p0 < last; p0 += lanes) {
    const int n = std::min(lanes, last - p0);
    block_sums(s, p0, n, b);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const ResultColumn& column = columns[c];
      if (!column.is_effect_column()) continue;
      const int m = static_cast<int>(c) + 1, ja = column.solution_a, jb = column.solution_b;
      double* below = s.tail_below_sum.column(m) + p0;
      double* above = s.tail_above_sum.column(m) + p0;
      double* beyond = s.beyond_ratio_sum.column(m) + p0;
      // The bound in the column's own units: a covariate's ratio is over two of its SDs.
      const double unit = column.kind == ColumnKind::covariate ? 2.0 * s.cov_sd_out[column.covariate_rank] : 1.0;
      const double bound = log2_bound / unit;
      for (int i = 0; i < n; ++i) {
        double mean = b.weighted[ja][i] / b.precision[ja][i], variance = 1.0 / b.precision[ja][i];
        if (column.kind == ColumnKind::level_pair) {
          mean -= b.weighted[jb][i] / b.precision[jb][i];
          variance += 1.0 / b.precision[jb][i];
        }
        const double sd = std::sqrt(variance);
        // The tail on the side away from the mean is computed, its complement taken.
        const double away = upper_tail(std::fabs(mean), 0.0, sd);
        below[i] += mean > 0.0 ? away : 1.0 - away;
        above[i] += mean > 0.0 ? 1.0 - away : away;
        if (column.kind == ColumnKind::single_level) continue;
        beyond[i] += log2_bound > 0.0 ? upper_tail(bound, mean, sd) + upper_tail(bound, -mean, sd) : 1.0;
      }
    }
  }
}

}  // namespace velix
