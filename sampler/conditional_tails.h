// The posterior tail probabilities of the effect columns, Rao-Blackwellised:
// in every sampling iteration each column's probability of lying below 0,
// above 0 and beyond the ratio bound is taken under its full conditional
// given the other current values, and summed; the sums over the iterations,
// divided by their number, converge to the exact posterior tails, and reach
// tails far below one over the number of iterations.
//
// Given everything but discrete effect k, a probe's levels of k are
// independent normals, since each array has at most one of them: level j has
// precision 1 / effect_variance[k] + sum of w over its arrays and mean
// (sum of w r over its arrays) / precision, with w = 1 / residual variance
// and r the residual that leaves the level out; a difference of two levels
// is normal with the difference of their means and the sum of their
// variances. A covariate's coefficient has precision prior + sum of w x^2
// (the prior 1 / effect_variance with normal priors of the covariates, 0
// with flat ones) and mean (sum of w x r) / precision.
//
// Nothing is drawn and no draw is changed: the pass only reads the state.
#pragma once

#include <vector>

#include "core/analysis_state.h"
#include "core/result_columns.h"

namespace velix {

// Adds, for probes first..last (1-based, inclusive) and every effect column,
// the conditional probabilities to tail_below_sum and tail_above_sum and,
// for a level pair or a covariate, that of a change beyond the ratio bound
// (|difference| > log2 ratio_lower_bound; for a covariate the change over two
// of its standard deviations, the ratio the result files write) to
// beyond_ratio_sum. Allocates nothing.
void accumulate_conditional_tails(AnalysisState& state, const std::vector<ResultColumn>& columns, int first, int last);

}  // namespace velix
