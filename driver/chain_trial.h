// A short timed trial of the chain, to tell before a run what it will take.
#pragma once

#include <cstddef>

#include "core/analysis_state.h"

namespace velix {

struct ChainEstimate {
  int chains = 1;
  int at_once = 1;  // chains side by side
  int iterations_timed = 0;
  int threads = 0;                     // of one chain
  double seconds_per_iteration = 0.0;  // wall clock, of the fast sampler
  double chain_seconds = 0.0;          // for burn-in plus sampling iterations of every chain
  std::size_t chain_table_bytes = 0;   // the per-probe tables of one chain
  std::size_t table_bytes = 0;         // of every chain: each holds its own
  long peak_resident_kb = 0;           // of the process, after the trial
};

// Runs a few iterations of the fast sampler (at least 2, at most 20, for
// about half a second) on a copy of `state`, which the readers have filled,
// with the threads one of `chains` chains gets (schedule_chains); `state`
// itself and the files are left as they are. The time counts the chains that
// run one after another, the memory every chain. Throws what the chain
// throws (a variance that cannot be drawn).
ChainEstimate estimate_chain(const AnalysisState& state, int threads, int chains = 1);

}  // namespace velix
