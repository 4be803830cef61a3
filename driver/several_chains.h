// Several chains of one run, side by side, pooled into one set of results.
#pragma once

#include <vector>

#include "core/analysis_state.h"
#include "core/result_columns.h"
#include "diagnostics/trace_check.h"
#include "driver/run.h"

namespace velix {

// How the chains of a run share its threads: at most one chain per thread at
// once, each on an equal share; a thread that is free takes the next chain.
struct ChainSchedule {
  int at_once = 1;       // chains side by side
  int threads_each = 1;  // the threads of each chain's sampler
  int rounds = 1;        // chains one after another on a thread, at most
};
// `threads` 0 takes every core (default_thread_count).
ChainSchedule schedule_chains(int chains, int threads);

// Runs options.chains chains from the state's starting values with the seeds
// options.seed, options.seed + 1, ..., as schedule_chains shares the threads:
// chain 1 in `state`, the others in copies of it. Where a thread for a chain
// cannot start, fewer chains run at once, and a warning says so. Leaves in `state` the
// posterior sums of them all (n_chains set) and column_rhat, the R-hat of
// every probe and result column from the chains' means and variances;
// returns every chain's trace after the burn-in. Chain 1 tells `progress`.
std::vector<TraceDraws> run_several_chains(AnalysisState& state, const std::vector<ResultColumn>& columns,
                                           const RunOptions& options, const ChainProgress& progress);

// Pools the chains into the first, `state` (chains[0] == &state): the R-hat
// of every probe and result column from all the chains' means and variances
// (set_column_rhats), then the other chains' sums added to its own in chain
// order (pool_posterior_sums); n_chains counts them.
void pool_chains(AnalysisState& state, const std::vector<const AnalysisState*>& chains);

}  // namespace velix
