// Convergence figures of Markov chains: how many independent draws a chain is
// worth, whether its start and end agree, and whether several chains agree.
// Everything here is deterministic and depends only on the draws given.
#pragma once

#include <span>
#include <vector>

namespace velix {

struct ChainSummary {
  double mean, sd, ess, mcse, geweke_z;
};

// One chain's draws after the burn-in: effective sample size by Geyer's initial
// monotone sequence estimator, MCSE = sd/sqrt(ess), Geweke z of the first 10%
// against the last 50% (spectral variances at frequency zero).
// A chain that never moves has ess = its length, mcse 0 and z 0; a chain too
// short to split (fewer than 10 draws) has z 0.
ChainSummary summarise_chain(std::span<const double> draws);

// Rank-normalised split R-hat (Vehtari et al. 2021) over chains of equal length:
// the larger of the bulk (ranks) and tail (folded ranks) values. NaN with no
// chain or fewer than 4 draws a chain; std::invalid_argument when the chains'
// lengths differ.
double split_rhat(std::span<const std::vector<double>> chains);

// R-hat from the chains' means and variances of one quantity (n draws each):
// sqrt(((n-1)/n W + B/n) / W), W the mean within-chain variance and B/n the
// variance of the means. NaN with fewer than two chains; 1 when all chains are
// the same constant, infinity when they are constants that differ.
double rhat_from_moments(std::span<const double> means, std::span<const double> variances, int n);

}  // namespace velix
