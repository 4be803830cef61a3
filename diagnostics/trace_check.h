// The variance trace after the burn-in, column by column: too few effective
// draws, or a start that disagrees with the end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "core/result_columns.h"

namespace velix {

// The variance trace after the burn-in, unrounded: one row of effects.size()
// values per sampling iteration, the columns of VARIANCES.vlx.
struct TraceDraws {
  std::string file = trace_file_name(1);
  std::vector<int> effects;
  std::vector<double> values;
  // Column c (0-based) as a series of its own.
  std::vector<double> column(std::size_t c) const;
};

inline constexpr double minimum_effective_size = 100;
inline constexpr double geweke_limit = 3;

// A warning for each column whose "effective sample size" is below
// minimum_effective_size (but of a component held by its prior) and for each whose Geweke |z| is above geweke_limit,
// with the figure and what to change.
void check_variance_trace(AnalysisState& state, const TraceDraws& draws);

// True when check_variance_trace would warn of nothing.
bool trace_settled(const AnalysisState& state, const TraceDraws& draws);

}  // namespace velix
