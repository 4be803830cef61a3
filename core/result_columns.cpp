/*
 * Turns the model's effects and residual groups into the ordered list of result columns, and
 * counts that list without building it. Effects are numbered from 1 with the discrete ones first,
 * so comparing an effect number with n_discrete tells a covariate from a discrete effect. The list
 * and the count apply the same rules separately, so a change to one must be made in the other.
 */
#include "core/result_columns.h"

namespace velix {

int first_solution_column(const AnalysisState& s, int k) {
  if (k > s.n_discrete) return s.n_levels_total + (k - s.n_discrete);
  int j0 = 1;
  // With 2 and 3 levels in the first two effects, effect 3 starts at column 1 + 2 + 3 = 6.
  for (int d = 1; d < k; ++d) j0 += s.effect_levels[d];
  return j0;
}

int n_variance_components(const AnalysisState& s) { return s.continuous_prior_normal ? s.n_effects : s.n_discrete; }

std::vector<int> traced_effects(const AnalysisState& s) {
  std::vector<int> effects;
  for (int k = 1; k <= n_variance_components(s); ++k)
    if (s.effect_output[k] == 1) effects.push_back(k);
  return effects;
}

std::string trace_file_name(int k) { return k == 1 ? "VARIANCES.vlx" : "VARIANCES_chain" + std::to_string(k) + ".vlx"; }

std::vector<ResultColumn> result_columns(const AnalysisState& s) {
  std::vector<ResultColumn> columns;
  int covariate_rank = 0;
  for (int e = 1; e <= s.n_effects; ++e) {
    const int levels = s.effect_levels[e];
    const bool discrete = e <= s.n_discrete;
    if (s.effect_output[e] != 1) continue;
    const int j0 = first_solution_column(s, e);
    if (!discrete) {
      // The rank advances only for covariates that are output, so a skipped one leaves no gap.
      columns.push_back({ColumnKind::covariate, e, 1, 0, j0, 0, ++covariate_rank});
    } else if (levels == 1) {
      columns.push_back({ColumnKind::single_level, e, 1, 0, j0, 0, 0});
    } else {
      for (int l1 = 1; l1 < levels; ++l1)
        for (int l2 = l1 + 1; l2 <= levels; ++l2)
          columns.push_back({ColumnKind::level_pair, e, l1, l2, j0 + l1 - 1, j0 + l2 - 1, 0});
    }
  }
  for (int g = 1; g <= s.n_residual_groups; ++g) columns.push_back({ColumnKind::residual_variance, 0, g, 0, 0, 0, 0});
  if (s.n_residual_groups >= 2)
    for (int g1 = 1; g1 < s.n_residual_groups; ++g1)
      for (int g2 = g1 + 1; g2 <= s.n_residual_groups; ++g2)
        columns.push_back({ColumnKind::residual_pair, 0, g1, g2, 0, 0, 0});
  return columns;
}

int count_result_columns(const AnalysisState& s) {
  long long count = 0;
  for (int e = 1; e <= s.n_effects; ++e) {
    if (s.effect_output[e] != 1) continue;
    const long long levels = e <= s.n_discrete ? s.effect_levels[e] : 1;
    // Four levels give 4 * 3 / 2 = 6 pairs; 100000 levels give about 5e9, too many for an int,
    // hence the 64-bit count and the cap on return.
    count += levels == 1 ? 1 : levels * (levels - 1) / 2;
  }
  const long long groups = s.n_residual_groups;
  count += groups + (groups >= 2 ? groups * (groups - 1) / 2 : 0);
  return count > 1000000 ? 1000000 : static_cast<int>(count);
}

}  // namespace velix
