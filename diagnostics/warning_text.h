// Small pieces of the warnings' wording.
#pragma once

#include <string>

#include "core/analysis_state.h"

namespace velix {

// A number in printf's %.3g form.
std::string three_digits(double value);

// "FILE, line N: " for effect k's list in the parameter file, or "" when the
// state does not know where it was read.
std::string effect_place_prefix(const AnalysisState& state, int k);

}  // namespace velix
