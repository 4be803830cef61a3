// Whether the q column keeps its level on a design of this size. With few
// arrays and a flat prior the residual variances are known poorly, and q <=
// alpha let through more false discoveries than alpha (docs/validation.md,
// section 10). Under a prior shared by the probes, with prob from the draws,
// q kept its level as the moderated t does at 3 to 12 arrays per group
// (section 14): no warning then.
#pragma once

#include "core/analysis_state.h"
#include "core/warnings.h"

namespace velix {

// Below this many arrays the measured false discovery rate of q <= 0.05 was
// above 0.05: 16.6% on 8 arrays, 9.4% on 12, 7.4% on 16, 5.5% on 24.
inline constexpr int q_level_minimum_arrays = 24;

// A warning when the run has fewer arrays than that, a residual group under
// the flat prior, and tables.
void check_q_level(const AnalysisState& state, WarningLog& warnings);

}  // namespace velix
