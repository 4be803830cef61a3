// A short timed trial of the chain, to tell before a run what it will take.
#pragma once

#include <cstddef>

#include "core/analysis_state.h"

namespace velix {

struct ChainEstimate {
  int iterations_timed = 0;
  int threads = 0;
  double seconds_per_iteration = 0.0;  // wall clock, of the fast sampler
  double chain_seconds = 0.0;          // for burn-in plus sampling iterations
  std::size_t table_bytes = 0;         // the per-probe tables of the run
  long peak_resident_kb = 0;           // of the process, after the trial
};

// Runs a few iterations of the fast sampler (at least 2, at most 20, for
// about half a second) on a copy of `state`, which the readers have filled;
// `state` itself and the files are left as they are. Throws what the chain
// throws (a variance that cannot be drawn).
ChainEstimate estimate_chain(const AnalysisState& state, int threads);

}  // namespace velix
