// How long a chain runs. The classic chain runs the fixed burn_in +
// n_sampling iterations of the parameter file; velix run lets a ChainLength
// (diagnostics/settling_length.h) end the burn-in and the sampling once what
// the results report has settled, within those lengths as caps. Either way the chain's
// draws are the same up to where it ends, so a run repeated with the lengths
// it took gives the same results.
#pragma once

#include "core/analysis_state.h"

namespace velix {

// Asked by the chain where its burn-in and its sampling end.
class ChainLength {
 public:
  virtual ~ChainLength() = default;
  // After burn-in iteration `iteration` (1-based): true ends the burn-in there.
  virtual bool burn_in_ends(const AnalysisState& state, int iteration) = 0;
  // After the accumulation of sampling iteration `sampled` (1-based): true
  // makes it the last.
  virtual bool sampling_ends(const AnalysisState& state, int sampled) = 0;
};

}  // namespace velix
