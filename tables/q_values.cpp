/*
 * Ranks the finite tails, then walks from the largest down to the smallest, carrying the smallest
 * adjusted value so far.
 */
#include "tables/q_values.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace velix {

std::vector<double> q_values(const std::vector<double>& probs, double prior_null) {
  std::vector<double> q(probs.size(), std::numeric_limits<double>::quiet_NaN());
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < probs.size(); ++i)
    if (std::isfinite(probs[i])) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return probs[a] < probs[b]; });
  const double n = static_cast<double>(order.size());
  double running = 1.0;
  for (std::size_t k = order.size(); k >= 1; --k) {
    const double tail = std::min(1.0, 2.0 * probs[order[k - 1]]);
    // With tails 0.02 and 0.022 and prior_null 1, rank 2 gives 0.044; rank 1 gives 0.08, held down
    // to 0.044.
    running = std::min(running, tail * n * prior_null / static_cast<double>(k));
    q[order[k - 1]] = running;
  }
  return q;
}

}  // namespace velix
