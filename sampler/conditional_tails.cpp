#include "sampler/conditional_tails.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sampler/erfc_lanes.h"
#include "sampler/fast/vectors.h"  // VELIX_VECTOR_KERNEL

namespace velix {
namespace {

// Probes taken four at a time, from a multiple of four: every caller's range
// starts at one (a task's first probe, or the first), so that each probe is
// always computed in the same lane of the same four.
constexpr int lanes = 4;

// P(X > t) = erfc(z / sqrt 2) / 2 for X normal, z = (t - mean) / sd, for
// four values of z. Beyond 40 SDs erfc's own value is exact: 0 or 2, so that
// the tail is 0 or 1.
void upper_tails(const double* z, double* tail) {
  double x[lanes];
  constexpr double per_root_2 = 0.5 * std::numbers::sqrt2;
  for (int i = 0; i < lanes; ++i) x[i] = z[i] * per_root_2;
  erfc_lanes(x, tail);
  for (int i = 0; i < lanes; ++i) tail[i] = std::fabs(z[i]) > 40.0 ? (z[i] > 0.0 ? 0.0 : 1.0) : 0.5 * tail[i];
}

}  // namespace

VELIX_VECTOR_KERNEL void accumulate_conditional_tails(AnalysisState& s, const std::vector<ResultColumn>& columns,
                                                      int first, int last) {
  const double log2_bound = std::log2(s.ratio_lower_bound);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const ResultColumn& column = columns[c];
    if (!column.is_effect_column()) continue;
    const int m = static_cast<int>(c) + 1;
    const bool pair = column.kind == ColumnKind::level_pair, ratio = column.kind != ColumnKind::single_level;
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
    for (int p0 = first - 1; p0 < last; p0 += lanes) {
      const int n = std::min(lanes, last - p0);
      // Lanes past the last probe take a sum of 0 and a precision of 1.
      double sa[lanes] = {}, pa[lanes] = {1.0, 1.0, 1.0, 1.0}, sb[lanes] = {}, pb[lanes] = {1.0, 1.0, 1.0, 1.0};
      std::copy_n(sum_a + p0, n, sa);
      std::copy_n(precision_a + p0, n, pa);
      if (pair) {
        std::copy_n(sum_b + p0, n, sb);
        std::copy_n(precision_b + p0, n, pb);
      }
      double mean[lanes], z[lanes], up[lanes], down[lanes], away[lanes], past[lanes], short_of[lanes];
      for (int i = 0; i < lanes; ++i) {
        const double va = 1.0 / pa[i], vb = pair ? 1.0 / pb[i] : 0.0;
        mean[i] = sa[i] * va - sb[i] * vb;
        const double per_sd = 1.0 / std::sqrt(va + vb);
        z[i] = std::fabs(mean[i]) * per_sd;
        up[i] = (bound - mean[i]) * per_sd;
        down[i] = (bound + mean[i]) * per_sd;
      }
      // The tail on the side away from the mean is computed, its complement taken.
      upper_tails(z, away);
      for (int i = 0; i < n; ++i) {
        below[p0 + i] += mean[i] > 0.0 ? away[i] : 1.0 - away[i];
        above[p0 + i] += mean[i] > 0.0 ? 1.0 - away[i] : away[i];
      }
      if (!ratio) continue;
      if (!(log2_bound > 0.0)) {
        for (int i = 0; i < n; ++i) beyond[p0 + i] += 1.0;
        continue;
      }
      upper_tails(up, past);
      upper_tails(down, short_of);
      for (int i = 0; i < n; ++i) beyond[p0 + i] += past[i] + short_of[i];
    }
  }
}

}  // namespace velix
