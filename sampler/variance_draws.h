// The full conditionals of the variances as both samplers draw them: the
// scale and degrees of freedom of each CHIN draw and the message that stops a run where CHIN
// cannot draw.
#pragma once

#include <cmath>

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

// A residual variance of a group of `arrays` arrays under `prior`: its
// degrees of freedom (arrays - 2 under the flat prior, arrays + d0 under a
// scaled inverse chi-square one of d0 degrees of freedom), the prior's sum of
// squares (0 under the flat prior, d0 s0^2 otherwise), and its arguments
// given a probe's sum of squared residuals there.
inline double residual_df(int arrays, const ResidualPrior& prior) {
  return prior.flat ? arrays - 2 : arrays + prior.df;
}
inline double residual_prior_ss(const ResidualPrior& prior) { return prior.flat ? 0.0 : prior.df * prior.scale; }
inline ChinArguments residual_arguments(double residual_ss, double prior_ss, double df) {
  return {(residual_ss + prior_ss) / df, df};
}

// An array effect drawn with equal weights: the mean over the probes of the
// residuals that leave it out, `sum`, plus the normal deviate z times its
// standard deviation given the residual variances, whose sum over the probes
// is `variance_sum`.
inline double equal_weight_draw(double sum, double variance_sum, int probes, double z) {
  return sum / probes + z * (std::sqrt(variance_sum) / probes);
}

// Throw a VelixError naming the variance unless CHIN can draw it.
void check_component_draw(const ChinArguments& arguments, int k);
void check_residual_draw(const ChinArguments& arguments, int probe, int group);

}  // namespace velix
