// ave_expr: the average expression of each probe, the plain mean of its log
// values over the analysed arrays, each array counted once. Beside the
// model's probe mean, which leaves out every array's shift, it is on the
// scale of the data: what an MA plot or an expression filter takes.
#pragma once

#include <vector>

#include "core/analysis_state.h"

namespace velix {

// [probe - 1], from the state's expression table.
std::vector<double> average_expression(const AnalysisState& state);

}  // namespace velix
