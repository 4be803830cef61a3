/*
 * Sizes and resets the tables of a run: the per-array ones once the array count is known, then the
 * per-probe ones from the counts, then the chain's starting values, which need the per-array
 * tables sized first.
 */
#include "core/analysis_state.h"

#include "core/velix_error.h"

namespace velix {

std::string SourcePlace::text() const { return place_text(file, line); }

void ProbeTable::resize(int n_probes, int n_columns, double value) {
  n_probes_ = n_probes;
  n_columns_ = n_columns;
  // Widened before multiplying, since the product can pass an int: 100000 probes by 30000 columns
  // is 3000000000 cells.
  data_.assign(static_cast<std::size_t>(n_probes) * static_cast<std::size_t>(n_columns), value);
}

void ProbeTable::resize_unfilled(int n_probes, int n_columns) {
  n_probes_ = n_probes;
  n_columns_ = n_columns;
  // Emptied first so that a reallocation has no old values to carry over.
  data_.clear();
  data_.resize(static_cast<std::size_t>(n_probes) * static_cast<std::size_t>(n_columns));
}

void size_array_tables(AnalysisState& s) {
  // One extra row because arrays count from 1: 24 arrays take 25 rows, row 0 unused.
  const auto rows = static_cast<std::size_t>(s.n_arrays) + 1;
  s.design.assign(rows, {});
  s.array_place.assign(rows, {});
  s.array_effect.assign(rows, 0.0);
}

void allocate_tables(AnalysisState& s, int n_result_columns) {
  s.solution.resize(s.n_probes, s.n_solution_columns);
  s.precision_sum.resize(s.n_probes, s.n_solution_columns);
  s.residual_variance.resize(s.n_probes, s.n_residual_groups);
  s.col_sum.resize(s.n_probes, n_result_columns);
  s.col_sum_sq.resize(s.n_probes, n_result_columns);
  // With zero columns the tail sums hold no cells, so they must not be indexed.
  const int tail_columns = s.conditional_tails ? n_result_columns : 0;
  for (ProbeTable* sums : {&s.tail_below_sum, &s.tail_above_sum, &s.beyond_ratio_sum})
    sums->resize(s.n_probes, tail_columns);
}

void set_starting_values(AnalysisState& s) {
  for (int a = 1; a <= s.n_arrays; ++a) s.array_effect[a] = 0.0;
  for (int k = 1; k <= s.n_effects; ++k) s.effect_variance[k] = 1.0;
  s.solution.resize(s.n_probes, s.n_solution_columns, 0.0);
  s.residual_variance.resize(s.n_probes, s.n_residual_groups, 1.0);
}

}  // namespace velix
