// The variance trace after the burn-in, column by column: too few effective
// draws, or a start that disagrees with the end.
#pragma once

#include <span>

#include "core/analysis_state.h"

namespace velix {

inline constexpr double minimum_effective_size = 100;
inline constexpr double geweke_limit = 3;

// `draws` holds one row per sampling iteration of the trace's columns, whose
// effects are `effects`. A warning for each column whose "effective sample
// size" is below minimum_effective_size and for each whose Geweke |z| is above
// geweke_limit, with the figure and what to change.
void check_variance_trace(AnalysisState& state, std::span<const double> draws, std::span<const int> effects);

}  // namespace velix
