// The checks of a design before sampling: what the readers accept but what
// would give an analysis that may mislead. Each finding is one warning in
// the log, naming the file and line where it applies; where the design came
// from a sample sheet (RunNames::from_sheet), the sheet, the matrix and the
// options of `velix run` instead, with advice in those terms. The readers
// warn of what only they see (values past the declared arrays, cut file names).
#pragma once

#include <string>

#include "core/analysis_state.h"
#include "core/warnings.h"

namespace velix {

// Thresholds of the warnings (docs/validation.md, section 13).
inline constexpr int MIN_GROUP_ARRAYS = 8;       // arrays per residual group
inline constexpr double UNLOGGED_MEDIAN = 20.0;  // an array's median on the log2 scale is below

// Every check on a state the readers have filled (parameter, model and data files).
void check_design(const AnalysisState& state, WarningLog& warnings);

// Whether a prior keyword that is not exactly `Normal` looks like it was
// meant to be: the same letters in another case or with blanks, a near
// spelling, or `Normal` followed by more words.
bool looks_like_normal(const std::string& word);

}  // namespace velix
