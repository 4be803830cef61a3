/*
 * Turns sums of squares and priors into the arguments of CHIN, and throws an error naming the
 * variance where they are unusable.
 */
#include "sampler/variance_draws.h"

#include <cstdio>
#include <string>

#include "core/held_prior.h"
#include "core/velix_error.h"
#include "sampler/variates.h"

namespace velix {
namespace {

[[noreturn]] void cannot_draw(const ChinArguments& arguments, const std::string& what) {
  char numbers[120];
  std::snprintf(numbers, sizeof numbers, "scale %.6g and degrees of freedom %.6g", arguments.scale, arguments.df);
  throw VelixError("cannot sample", "", 0,
                   what + " cannot be drawn: its " + numbers +
                       " must both be positive finite numbers (check the prior and the data)");
}

}  // namespace

double component_df(const AnalysisState& s, int k) { return component_values(s, k) + s.prior_df[k]; }

// The prior counts as prior_df further values of mean square prior_scale: 16 values with
// solution_ss 30, prior scale 0.5 and prior df 4 give df 20 and scale (30 + 2) / 20 = 1.6.
ChinArguments component_arguments(const AnalysisState& s, int k, double solution_ss) {
  const double df = component_df(s, k);
  return {(solution_ss + s.prior_scale[k] * s.prior_df[k]) / df, df};
}

// Has to come before CHIN, which would loop forever on a NaN scale, since no candidate would then
// pass its x > 0 test.
void check_component_draw(const ChinArguments& arguments, int k) {
  if (chin_arguments_valid(arguments.scale, arguments.df)) return;
  cannot_draw(arguments, "the variance component of effect " + std::to_string(k));
}

void check_residual_draw(const ChinArguments& arguments, int probe, int group) {
  if (chin_arguments_valid(arguments.scale, arguments.df)) return;
  cannot_draw(arguments, "the residual variance of probe " + std::to_string(probe) + " in residual group " +
                             std::to_string(group));
}

}  // namespace velix
