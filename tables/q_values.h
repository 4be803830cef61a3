// The q column of the tables: Benjamini and Hochberg's adjusted values of the
// two-sided posterior tail min(1, 2 prob), with the run's a priori null
// probability pi0:
//   q of the probe of rank k (ascending two-sided tail t) = min over ranks
//   j >= k of min(1, t_j n pi0 / j), n = the number of probes.
// So q <= alpha holds for exactly the probes that the step-up rule of the
// contrast files (benjamini_hochberg, report/contrast_files.h) selects at
// alpha when it is given the two-sided tails.
#pragma once

#include <vector>

namespace velix {

// q for every entry of `probs` (one-sided posterior tails, any order); a
// probability that is not finite gives NaN and does not count in n.
std::vector<double> q_values(const std::vector<double>& probs, double prior_null);

}  // namespace velix
