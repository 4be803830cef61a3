// The warnings a finished run's result files tell again, for a run that kept
// no list of its own (a classic run shows its warnings on standard error only).
#pragma once

#include <string>
#include <vector>

#include "core/analysis_state.h"

namespace velix {

// `settings` as SUMMARY.vlx gives them, `effects` the columns of chain 1's
// variance trace `trace` (trace[column][iteration], burn-in included): the
// summary's warning of an overall mean no effect accounts for, then those of
// check_variance_trace over the sampling draws.
std::vector<std::string> rechecked_warnings(AnalysisState& settings, const std::vector<int>& effects,
                                            const std::vector<std::vector<double>>& trace);

}  // namespace velix
