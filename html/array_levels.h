// The level of each array in a discrete effect, from the design table of the
// input files read again, where levels are numbered across all effects.
#pragma once

#include "core/analysis_state.h"
#include "core/result_columns.h"

namespace velix {

// The level (1 to the effect's levels) of `array` in discrete effect `effect`;
// 0 where the effect does not apply to the array.
inline int array_level(const AnalysisState& s, int array, int effect) {
  const int code = s.level_code(array, effect);
  return code == 0 ? 0 : code - (first_solution_column(s, effect) - 1);
}

}  // namespace velix
