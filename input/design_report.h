// The design of a run as the readers understood it, for `velix check`:
// arrays per data file and per level of every effect, the residual groups
// and their sizes, and the cross-table of array counts of every pair of
// confounded effects.
#pragma once

#include <cstdio>

#include "core/analysis_state.h"

namespace velix {

void print_design(const AnalysisState& state, std::FILE* out);

}  // namespace velix
