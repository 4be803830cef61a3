#include "sampler/tail_grid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sampler/fast/vectors.h"  // VELIX_VECTOR_KERNEL
#include "sampler/math_lanes.h"

namespace velix {
namespace {

constexpr int lanes = 4;

// How far the grid reaches: to where the integrand has fallen by e^-12
// from its peak; and its spacing, in units of the width of v's density.
constexpr double reach_drop = 12.0;
constexpr double spacing_per_width = 1.25;

// P(Z > z) for Z standard normal, four values at once; beyond 40 exactly 0 or 1.
void upper_tails(const double* z, double* tail) {
  double x[lanes];
  for (int i = 0; i < lanes; ++i) x[i] = z[i] * (0.5 * std::numbers::sqrt2);
  erfc_lanes(x, tail);
  for (int i = 0; i < lanes; ++i) tail[i] = std::fabs(z[i]) > 40.0 ? (z[i] > 0.0 ? 0.0 : 1.0) : 0.5 * tail[i];
}

}  // namespace

TailGrid tail_grid(double centre, double nu, double z) {
  if (!std::isfinite(z)) z = 0.0;
  z = std::min(z, 1e6);
  // The density falls by (nu / 2)(e^-t - 1 + t) at t = u - mode, on either
  // side; the reach is where that comes to reach_drop.
  const double ratio = 2.0 * reach_drop / nu;
  const double left = std::min(std::sqrt(2.0 * ratio), std::log(2.0 + 2.0 * ratio));
  const double right = std::sqrt(2.0 * ratio) + ratio + std::log1p(z * z / nu);
  const double width = std::sqrt(2.0 / nu);
  TailGrid g;
  g.first = centre - left;
  const double span = left + right;
  g.nodes = std::min(max_tail_nodes, static_cast<int>(std::ceil(span / (spacing_per_width * width))) + 1);
  g.nodes = (g.nodes + lanes - 1) / lanes * lanes;
  g.step = span / (g.nodes - 1);
  return g;
}

double node_weights(double* log_weight, int nodes) {
  double peak = -INFINITY, total = 0.0;
  for (int j = 0; j < nodes; ++j) peak = std::max(peak, log_weight[j]);
  for (int j0 = 0; j0 < nodes; j0 += lanes) {
    double shifted[lanes];
    for (int k = 0; k < lanes; ++k) shifted[k] = log_weight[j0 + k] - peak;
    exp_lanes(shifted, log_weight + j0);
    for (int k = 0; k < lanes; ++k) total += log_weight[j0 + k];
  }
  return total;
}

VELIX_VECTOR_KERNEL QuantityTails node_tails(const double* weight, double total, const double* mean, const double* sd,
                                             int nodes, double bound) {
  double below = 0.0, above = 0.0, beyond = 0.0;
  for (int j0 = 0; j0 < nodes; j0 += lanes) {
    double z[lanes], up[lanes], down[lanes], away[lanes], past[lanes], short_of[lanes];
    for (int k = 0; k < lanes; ++k) {
      const double m = mean[j0 + k], per_sd = 1.0 / sd[j0 + k];
      z[k] = std::fabs(m) * per_sd;
      up[k] = (bound - m) * per_sd;
      down[k] = (bound + m) * per_sd;
    }
    // The tail on the side away from the mean is computed, its complement
    // taken: a deep tail keeps its digits.
    upper_tails(z, away);
    for (int k = 0; k < lanes; ++k) {
      const double w = weight[j0 + k];
      below += w * (mean[j0 + k] > 0.0 ? away[k] : 1.0 - away[k]);
      above += w * (mean[j0 + k] > 0.0 ? 1.0 - away[k] : away[k]);
    }
    if (!(bound > 0.0)) continue;
    upper_tails(up, past);
    upper_tails(down, short_of);
    for (int k = 0; k < lanes; ++k) beyond += weight[j0 + k] * (past[k] + short_of[k]);
  }
  return {below / total, above / total, bound > 0.0 ? beyond / total : 1.0};
}

}  // namespace velix
