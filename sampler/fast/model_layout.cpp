/*
 * Turns the model in the analysis state into flat tables for the passes. Each array's terms are
 * listed first, the per-effect steps are cut from that list, and the steps are then sorted by
 * level. Each stage reads the one before, so their order matters.
 */
#include "sampler/fast/model_layout.h"

#include <algorithm>
#include <cmath>

#include "sampler/posterior.h"
#include "sampler/variance_draws.h"

namespace velix::fast {

Layout make_layout(const AnalysisState& s) {
  Layout m;
  m.n_probes = s.n_probes;
  m.n_arrays = s.n_arrays;
  m.n_discrete = s.n_discrete;
  m.n_continuous = s.n_continuous;
  m.n_columns = s.n_solution_columns;
  m.n_groups = s.n_residual_groups;
  m.n_components = n_variance_components(s);
  m.normal_prior = s.continuous_prior_normal;
  m.array_effect = s.array_effect_mode;
  for (int k = 1; k <= s.n_discrete + s.n_continuous; ++k) {
    m.levels[k] = k <= s.n_discrete ? s.effect_levels[k] : 1;
    m.first_column[k] = first_solution_column(s, k);
    m.max_levels = std::max(m.max_levels, m.levels[k]);
  }
  m.group.resize(static_cast<std::size_t>(s.n_arrays));
  m.term_begin.assign(static_cast<std::size_t>(s.n_arrays) + 1, 0);
  for (int a = 1; a <= s.n_arrays; ++a) {
    m.term_begin[a - 1] = static_cast<int>(m.terms.size());
    for (int k = 1; k <= s.n_discrete; ++k) {
      const int code = s.level_code(a, k);
      // The code is itself the 1-based solution column; 0 means the effect is absent from this
      // array.
      if (code != 0) m.terms.push_back({code, k, 0.0});
    }
    for (int c = 1; c <= s.n_continuous; ++c) {
      const double x = s.covariate(a, c);
      // Covariate columns follow all levels: with 5 levels, covariate 2 has column 7. A zero
      // covariate adds nothing, and its x would read as a level's marker.
      if (x != 0.0) m.terms.push_back({s.n_levels_total + c, s.n_discrete + c, x});
    }
    m.group[a - 1] = s.residual_group(a);
    if (m.group[a - 1] >= 1 && m.group[a - 1] <= MAX_RESIDUAL_GROUPS) ++m.group_arrays[m.group[a - 1]];
  }
  m.term_begin[s.n_arrays] = static_cast<int>(m.terms.size());
  for (int a = 0; a < s.n_arrays; ++a)
    for (int t = m.term_begin[a]; t < m.term_begin[a + 1]; ++t) {
      const Term& term = m.terms[static_cast<std::size_t>(t)];
      const int k = term.effect;
      const int level = k <= s.n_discrete ? term.column - m.first_column[k] : 0;
      // Terms lie in effect order, so those after t belong to later effects: in an array holding
      // terms 4 to 6, term 5 gets the suffix [6, 7).
      m.steps[k].push_back({a, level, m.group[a], t + 1, m.term_begin[a + 1], term.column, term.x});
    }
  for (int k = 1; k <= s.n_discrete + s.n_continuous; ++k) {
    m.by_level[k] = m.steps[k];
    // Stability keeps arrays in order within a level, which fixes the rounding of its sums.
    std::stable_sort(m.by_level[k].begin(), m.by_level[k].end(),
                     [](const Layout::Step& x, const Layout::Step& y) { return x.level < y.level; });
    // Counts go one place up and are then summed: levels with 2, 0 and 3 steps give 0, 2, 2, 5.
    m.level_begin[k].assign(static_cast<std::size_t>(m.levels[k]) + 1, 0);
    for (const Layout::Step& step : m.by_level[k]) ++m.level_begin[k][static_cast<std::size_t>(step.level) + 1];
    for (int l = 0; l < m.levels[k]; ++l) m.level_begin[k][l + 1] += m.level_begin[k][l];
  }
  for (int g = 1; g <= s.n_residual_groups; ++g) {
    m.group_df[g] = residual_df(m.group_arrays[g], s.residual_prior[g]);
    m.group_prior_ss[g] = residual_prior_ss(s.residual_prior[g]);
    m.group_sqrt_df[g] = std::sqrt(m.group_df[g]);
  }
  return m;
}

}  // namespace velix::fast
