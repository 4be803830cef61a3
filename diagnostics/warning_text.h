// Small pieces of the warnings' wording.
#pragma once

#include <cstddef>
#include <string>

#include "core/analysis_state.h"

namespace velix {

// A number in printf's %.3g form.
std::string three_digits(double value);

// "FILE, line N: " for effect k's list in the parameter file, or "" when the
// state does not know where it was read; "--effect NAME: " in a `velix run`.
std::string effect_place_prefix(const AnalysisState& state, int k);

// "FILE, column C (the variance component of effect K): " for column
// `column` (from 0) of a variance trace, which traces effect k.
std::string component_place(const AnalysisState& state, const std::string& trace_file, std::size_t column, int k);

}  // namespace velix
