// Whether the chains of one run agree, column by column of their variance
// traces.
#pragma once

#include <vector>

#include "core/analysis_state.h"
#include "diagnostics/trace_check.h"

namespace velix {

// Above this R-hat the chains do not agree yet.
inline constexpr double rhat_limit = 1.01;

// The split R-hat of every trace column over the chains' traces (of equal
// lengths, one per chain), with an "R-hat" warning for each above rhat_limit.
std::vector<double> check_chain_agreement(AnalysisState& state, const std::vector<TraceDraws>& traces);

// Sets column_rhat of `state` (chains[0] == &state, every chain's sums not yet
// pooled): the R-hat of every probe and result column from the chains'
// posterior means and variances.
void set_column_rhats(AnalysisState& state, const std::vector<const AnalysisState*>& chains);

}  // namespace velix
