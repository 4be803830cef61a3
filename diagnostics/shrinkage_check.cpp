/*
 * Judges whether the chain has shrunk a discrete effect's level differences far below their
 * least-squares values, and adds a warning to the state where it has. One least-squares fit serves
 * all the effects. For an effect, the estimable level pairs are picked from the result columns, a
 * probe with a difference clear of the noise gives one slope, and the median slope is held against
 * the threshold. The posterior means come from the chain's column sums, so the sampling must be
 * done before the check runs.
 */
#include "diagnostics/shrinkage_check.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/held_prior.h"
#include "diagnostics/warning_text.h"

namespace velix {
namespace {

struct Pair {
  int column;  // result column, 1-based
  int a, b;    // solution columns
};

// The index is stored plus one because result columns count from 1. An effect without level-pair
// columns, or with none that the design can estimate, gives an empty list, and median_shrinkage
// then returns no figure.
std::vector<Pair> estimable_pairs(const std::vector<ResultColumn>& columns, const LeastSquaresFit& fit, int k) {
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ResultColumn& c = columns[i];
    if (c.kind == ColumnKind::level_pair && c.effect == k && fit.estimable(c.solution_a, c.solution_b))
      pairs.push_back({static_cast<int>(i) + 1, c.solution_a, c.solution_b});
  }
  return pairs;
}

// Probe p's slope, or NaN when none of its differences stands out.
double probe_slope(const AnalysisState& s, const LeastSquaresFit& fit, const std::vector<Pair>& pairs,
                   std::vector<double>& least_squares, int first, int k, int p) {
  for (int j = first; j < first + s.effect_levels[k]; ++j) least_squares[j] = fit.value(s, p, j);
  // The -1 marks a fit without residual degrees of freedom. It makes stands_out true from the
  // start, so the noise test below is never evaluated with it.
  const double noise = fit.residual_df() > 0 ? fit.residual_variance(s, p) : -1;
  double cross = 0, squares = 0;
  bool stands_out = noise < 0;
  for (const Pair& pair : pairs) {
    const double ls = least_squares[pair.a] - least_squares[pair.b];
    // The column sum over the summarised draws is the posterior mean difference. The slope through
    // the origin is the sum of products over the sum of squares: posterior differences 1 and 2
    // against least-squares 2 and 4 give 10 / 20 = 0.5.
    cross += s.col_sum.at(p, pair.column) / s.draws_summarised() * ls;
    squares += ls * ls;
    // Both sides are squared, which spares a root and ignores the sign. With noise 0.04 and a
    // difference variance of 0.5 the limit is 9 * 0.04 * 0.5 = 0.18, so a difference beyond about
    // 0.42 stands out. One such pair is enough, and then all the probe's pairs enter the slope.
    stands_out =
        stands_out || ls * ls > standing_out_z * standing_out_z * noise * fit.difference_variance(pair.a, pair.b);
  }
  // Without residual degrees of freedom a probe may have differences that are all zero; the test
  // on squares keeps it from dividing by zero.
  return stands_out && squares > 0 ? cross / squares : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

ShrinkageFigure median_shrinkage(const AnalysisState& s, const std::vector<ResultColumn>& columns,
                                 const LeastSquaresFit& fit, int k) {
  ShrinkageFigure figure{std::numeric_limits<double>::quiet_NaN(), 0};
  const std::vector<Pair> pairs = estimable_pairs(columns, fit, k);
  if (pairs.empty() || s.n_sampling < 1) return figure;
  int first = pairs[0].a;
  for (const Pair& pair : pairs) first = std::min({first, pair.a, pair.b});
  std::vector<double> least_squares(s.n_solution_columns + 1, 0.0);
  std::vector<double> slopes;
  slopes.reserve(s.n_probes);
  for (int p = 1; p <= s.n_probes; ++p)
    if (const double slope = probe_slope(s, fit, pairs, least_squares, first, k, p); !std::isnan(slope))
      slopes.push_back(slope);
  figure.probes = static_cast<int>(slopes.size());
  if (figure.probes < minimum_judged_probes) return figure;
  const auto middle = slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2);
  // Only the middle element is put in its place, without a full sort. With 10 slopes that is the
  // sixth smallest; the fifth is the largest of those before it, and the median is their mean.
  std::nth_element(slopes.begin(), middle, slopes.end());
  figure.median = slopes.size() % 2 == 1 ? *middle : (*middle + *std::max_element(slopes.begin(), middle)) / 2;
  return figure;
}

void check_shrinkage(AnalysisState& s, const std::vector<ResultColumn>& columns) {
  const LeastSquaresFit fit(s);
  for (int k = 1; k <= s.n_discrete; ++k) {
    if (s.effect_levels[k] < 2) continue;
    const ShrinkageFigure figure = median_shrinkage(s, columns, fit, k);
    // Written as a negation so that a NaN median, which means too few probes were judged, also
    // skips the effect.
    if (!(figure.median < collapse_threshold)) continue;
    // Widened before multiplying, since the product can pass the range of int and is multiplied by
    // 1000 again for the suggested df: 50000 probes x 6 levels = 300000 suggests 300000000.
    const long long probes_x_levels = static_cast<long long>(s.n_probes) * s.effect_levels[k];
    const std::string finding =
        effect_place_prefix(s, k) + "discrete effect " + s.names.effect(k) + " (" + std::to_string(s.effect_levels[k]) +
        " levels): its level differences are shrunk to a median " + three_digits(figure.median) +
        " of their least-squares values (below " + three_digits(collapse_threshold) + ", over the " +
        std::to_string(figure.probes) + " probes whose differences stand out)";
    if (s.names.from_sheet() && component_is_held(s, k)) {
      // Held, the component cannot collapse: its prior scale is too small for these differences.
      s.warnings.add(finding + ": its variance component is held by its prior at scale " +
                     three_digits(s.prior_scale[k]) +
                     ", too small for them; its differences and probabilities understate the data. Give it a "
                     "larger scale, near the square of the differences you expect, and run again: --prior " +
                     s.names.effect(k) + "=SCALE," + three_digits(s.prior_df[k]));
      continue;
    }
    s.warnings.add(finding + ": a collapse of its variance component under the prior scale " +
                   three_digits(s.prior_scale[k]) + ", df " + three_digits(s.prior_df[k]) +
                   "; its differences and probabilities understate the data. Hold the component (a prior df far above "
                   "probes x levels = " +
                   std::to_string(probes_x_levels) + ") and run again" +
                   (s.names.from_sheet() ? ": --prior " + s.names.effect(k) + "=" + three_digits(s.prior_scale[k]) +
                                               "," + std::to_string(probes_x_levels * 1000)
                                         : ""));
  }
}

}  // namespace velix
