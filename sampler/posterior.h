// The two records of the chain: the variance trace file VARIANCES.vlx, one
// line per iteration with the variance components of the effects whose output
// flag is 1, and the posterior sums of every result column; and the sums of
// several chains pooled into one.
#pragma once

#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "core/output_file.h"
#include "core/result_columns.h"

namespace velix {

class VarianceTrace {
 public:
  // Creates the trace file (open_variance_trace); it stays open for the run.
  explicit VarianceTrace(const AnalysisState& state, const std::string& file = trace_file_name(1));
  // One record: the components just drawn, 15 characters with 5 decimals each.
  // The records after the burn-in are also kept in memory, unrounded.
  void write_variance_trace(const AnalysisState& state);
  void close() { file_.close(); }
  // The burn-in ended after `iterations`: the records from there on are sampling draws.
  void end_burn_in(int iterations) { burn_in_ = iterations; }

  // The effect of each column of the trace.
  const std::vector<int>& effects() const { return effects_; }
  // The kept records, one row of effects().size() values per sampling iteration.
  const std::vector<double>& sampling_draws() const { return sampling_draws_; }

 private:
  OutputFile file_;
  std::vector<int> effects_;  // effects with a variance component and output flag 1
  std::string line_;
  int burn_in_ = 0, records_ = 0;
  std::vector<double> sampling_draws_;
};

// Adds the current values of every result column of probes first..last
// (1-based, inclusive) to col_sum and col_sum_sq.
void accumulate_columns(AnalysisState& state, const std::vector<ResultColumn>& columns, int first, int last);

// Adds the variance component of every discrete effect to var_sum and
// var_sum_sq, and counts the iteration as accumulated: the end of every
// sampling iteration's accumulation, after its columns and tails.
void finish_accumulation(AnalysisState& state);

// One sampling iteration's accumulation: every probe's result columns (and
// their conditional tails, with conditional_tails), then the variance
// component of every discrete effect.
void accumulate_posterior(AnalysisState& state, const std::vector<ResultColumn>& columns);

// Adds every posterior sum (core/posterior_sums.h) of chains[1], chains[2],
// ... to those of `state`, chains[0], in chain order; n_chains counts them.
void pool_posterior_sums(AnalysisState& state, const std::vector<const AnalysisState*>& chains);

}  // namespace velix
