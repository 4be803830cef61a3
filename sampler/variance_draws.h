// The full conditionals of the variances as both samplers draw them: the
// scale and degrees of freedom of each CHIN draw and the message that stops a run where CHIN
// cannot draw.
#pragma once

#include "core/analysis_state.h"
#include "core/result_columns.h"  // first_solution_column

namespace velix {

struct ChinArguments {
  double scale;
  double df;
};

// Variance component k: its degrees of freedom (one per probe and level,
// plus the prior's), and its arguments given the sum of squares of its
// solutions.
double component_df(const AnalysisState& state, int k);
ChinArguments component_arguments(const AnalysisState& state, int k, double solution_ss);

// A residual variance of a group of `arrays` arrays: its degrees of
// freedom, and its arguments given a probe's sum of squared residuals there.
inline double residual_df(int arrays) { return arrays - 2; }
inline ChinArguments residual_arguments(double residual_ss, double df) { return {residual_ss / df, df}; }

// Throw a VelixError naming the variance unless CHIN can draw it.
void check_component_draw(const ChinArguments& arguments, int k);
void check_residual_draw(const ChinArguments& arguments, int probe, int group);

}  // namespace velix
