// The posterior tail probabilities of the effect columns, Rao-Blackwellised:
// on every tail_interval-th sampling iteration (and the chain's last) each
// column's probability of lying below 0, above 0 and beyond the ratio bound
// is taken under its conditional given the chain's other values, with all
// of the probe's effects (its mean, every discrete effect, nuisances too, and
// the covariates) and one residual variance integrated out jointly
// (sampler/integrated_tails.h), and summed with the weight of the iterations
// since the last such one; the sums, divided by the sampling iterations,
// converge to the posterior tails. With the variance integrated out each
// term has the heavy tail that the uncertain variance gives, so that the
// average reaches deep tails however rarely the chain itself visits the
// large variances that carry them; with the effects integrated out together
// no term swings with the draws of another effect (a batch confounded with
// the outcome): what remains given are the variance components, the array
// effects and the other residual groups' variances, as the chain holds them.
//
// The integrated variance is the probe's in the residual group that holds
// most of the effect's arrays; the other groups' stay at the chain's values.
// Beyond max_joint_columns solution columns (max_joint_columns_per_probe
// where other groups' arrays make the block the probe's own) each effect is
// integrated out alone, the others given.
//
// Nothing is drawn and no draw is changed: the pass only reads the state.
#pragma once

#include <vector>

#include "core/analysis_state.h"
#include "core/result_columns.h"

namespace velix {

// Iterations one evaluation of the tails stands for: one per batch of the
// settling rule's batch means (diagnostics/settling_length.h), which must
// be a multiple of it, so that every batch holds whole evaluations.
inline constexpr int tail_interval = 25;

// The weight the tails of the sampling iteration being accumulated take:
// tail_interval on every tail_interval-th, what remains on the last one of
// n_sampling, 0 on the others.
int tail_weight(const AnalysisState& state);

// Adds, for probes first..last (1-based, inclusive) and every effect column,
// tail_weight times the conditional probabilities to tail_below_sum and
// tail_above_sum and, for a level pair or a covariate, that of a change
// beyond the ratio bound (|difference| > log2 ratio_lower_bound; for a
// covariate the change over two of its standard deviations, the ratio the
// result files write) to beyond_ratio_sum. Allocates nothing; a probe's
// values depend on the state alone, not on the range.
void accumulate_conditional_tails(AnalysisState& state, const std::vector<ResultColumn>& columns, int first, int last);

}  // namespace velix
