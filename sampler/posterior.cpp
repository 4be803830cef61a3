/*
 * Records the chain's state in two ways: as trace lines of variance components, and as running
 * sums and sums of squares from which means and variances can be formed later. In a sampling
 * iteration the column sums come first, then the conditional tails if asked for, and
 * finish_accumulation last, which counts the iteration once. Pooling adds the sums of the other
 * chains to those of the first.
 */
#include "sampler/posterior.h"

#include <algorithm>

#include "core/output_fields.h"
#include "core/posterior_sums.h"
#include "sampler/conditional_tails.h"

namespace velix {

VarianceTrace::VarianceTrace(const AnalysisState& s, const std::string& file) : file_(s.results, file) {
  effects_ = traced_effects(s);
  burn_in_ = s.burn_in;
  // The clamp matters: a negative n_sampling cast to size_t would ask for an enormous reservation.
  sampling_draws_.reserve(effects_.size() * static_cast<std::size_t>(std::max(s.n_sampling, 0)));
}

void VarianceTrace::write_variance_trace(const AnalysisState& s) {
  line_.clear();
  for (int k : effects_) put_fixed(line_, s.effect_variance[k], 15, 5);
  file_.line(line_);
  // Burn-in records reach the file but not memory: with burn_in_ = 2, records 1 and 2 stop here
  // and record 3 is the first kept.
  if (++records_ <= burn_in_) return;
  for (int k : effects_) sampling_draws_.push_back(s.effect_variance[k]);
}

void accumulate_columns(AnalysisState& s, const std::vector<ResultColumn>& columns, int first, int last) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ResultColumn& column = columns[i];
    const int m = static_cast<int>(i) + 1;
    double* sum = s.col_sum.column(m);
    double* sum_sq = s.col_sum_sq.column(m);
    const double* a = nullptr;
    const double* b = nullptr;
    switch (column.kind) {
      case ColumnKind::single_level:
      case ColumnKind::covariate: a = s.solution.column(column.solution_a); break;
      case ColumnKind::level_pair:
        a = s.solution.column(column.solution_a);
        b = s.solution.column(column.solution_b);
        break;
      case ColumnKind::residual_variance: a = s.residual_variance.column(column.first); break;
      case ColumnKind::residual_pair:
        a = s.residual_variance.column(column.first);
        b = s.residual_variance.column(column.second);
        break;
    }
    // Probes are 1-based and the arrays 0-based: first = 3, last = 5 visits p = 2, 3, 4. Calls on
    // disjoint ranges touch disjoint sums.
    for (int p = first - 1; p < last; ++p) {
      const double v = b ? a[p] - b[p] : a[p];
      sum[p] += v;
      sum_sq[p] += v * v;
    }
  }
}

void finish_accumulation(AnalysisState& s) {
  for (int k = 1; k <= s.n_discrete; ++k) {
    s.var_sum[k] += s.effect_variance[k];
    s.var_sum_sq[k] += s.effect_variance[k] * s.effect_variance[k];
  }
  ++s.accumulated_iterations;
}

void accumulate_posterior(AnalysisState& s, const std::vector<ResultColumn>& columns) {
  accumulate_columns(s, columns, 1, s.n_probes);
  if (s.conditional_tails) accumulate_conditional_tails(s, columns, 1, s.n_probes);
  finish_accumulation(s);
}

void pool_posterior_sums(AnalysisState& s, const std::vector<const AnalysisState*>& chains) {
  // The additions below go through `pooled` into the sums of `s`, which already hold chains[0];
  // hence k starts at 1, and a second call would add the other chains again.
  const auto pooled = posterior_sums(s);
  for (std::size_t k = 1; k < chains.size(); ++k) {
    const auto added = posterior_sums(*chains[k]);
    for (std::size_t t = 0; t < pooled.size(); ++t)
      for (std::size_t i = 0; i < pooled[t].values.size(); ++i) pooled[t].values[i] += added[t].values[i];
  }
  s.n_chains = static_cast<int>(chains.size());
}

}  // namespace velix
