// The posterior tail probabilities of the effect columns, Rao-Blackwellised:
// in every sampling iteration each column's probability of lying below 0,
// above 0 and beyond the ratio bound is taken under the full conditional
// that the sampler drew it from in that iteration, and summed; the sums over
// the iterations, divided by their number, converge to the posterior tails
// the chain samples, and reach tails far below one over the number of
// iterations where the other values (the residual variances above all)
// vary little between iterations.
//
// Both samplers leave a column's conditional in the state: mean
// conditional_sum / precision_sum, variance 1 / precision_sum. Given
// everything but discrete effect k, a probe's levels of k are independent
// normals, since each array has at most one of them: a difference of two
// levels is normal with the difference of their means and the sum of their
// variances. A covariate's coefficient is drawn alone.
//
// Nothing is drawn and no draw is changed: the pass only reads the state.
#pragma once

#include <vector>

#include "core/analysis_state.h"
#include "core/result_columns.h"

namespace velix {

// Adds, for probes first..last (1-based, inclusive) and every effect column
// of the iteration just drawn, the conditional probabilities to tail_below_sum and tail_above_sum and,
// for a level pair or a covariate, that of a change beyond the ratio bound
// (|difference| > log2 ratio_lower_bound; for a covariate the change over two
// of its standard deviations, the ratio the result files write) to
// beyond_ratio_sum. Allocates nothing.
void accumulate_conditional_tails(AnalysisState& state, const std::vector<ResultColumn>& columns, int first, int last);

}  // namespace velix
