// The residual variances' shared prior of `velix run`, estimated from all
// probes before the chain, as the moderated t does (Smyth 2004): each
// probe's model is fitted by least squares to the arrays of a residual
// group, and the scaled inverse chi-square prior of d0 degrees of freedom and
// scale s0^2 is fitted to the probes' residual variances by the moments of
// their logarithms.
#pragma once

#include <vector>

#include "core/analysis_state.h"
#include "matrix/experiment_design.h"
#include "matrix/expression_matrix.h"

namespace velix {

// The prior of one group, and what it was estimated from.
struct ResidualPriorEstimate {
  ResidualPrior prior;  // flat where nothing could be estimated
  int residual_df = 0;  // of each probe's fit on the group's arrays
  bool capped = false;  // the spread was no larger than the fits' own: d0 held at its cap
};

// d0's cap where the probes' variances spread no more than their fits'
// chi-square alone would: the prior is then worth as much as this many
// arrays, far more than any group has, so the residual variances are
// practically s0^2, yet the draws stay those of a proper prior.
inline constexpr double residual_prior_df_cap = 1000.0;

// One estimate per residual group. With array effects, the mean residual of
// each array over the probes is taken out of the fits first, as the chain's
// array effects take it. A group whose fits leave no residual degrees of
// freedom, or with fewer than 2 probes, keeps the flat prior.
std::vector<ResidualPriorEstimate> estimate_residual_priors(const ExperimentDesign& design,
                                                            const ExpressionMatrix& matrix, bool array_effects);

}  // namespace velix
