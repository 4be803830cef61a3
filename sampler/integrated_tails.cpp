#include "sampler/integrated_tails.h"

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

// The conditional of a quantity given 1 / v = lambda.
void conditional(const FreeVariance& e, const TailQuantity& q, double lambda, double& mean, double& sd) {
  const double pa = e.a[q.first] * lambda + e.b[q.first];
  mean = (e.c[q.first] * lambda + e.d[q.first]) / pa;
  double variance = 1.0 / pa;
  if (q.second >= 0) {
    const double pb = e.a[q.second] * lambda + e.b[q.second];
    mean -= (e.c[q.second] * lambda + e.d[q.second]) / pb;
    variance += 1.0 / pb;
  }
  sd = std::sqrt(variance);
}

// P(Z > z) for Z standard normal, four values at once; beyond 40 exactly 0 or 1.
void upper_tails(const double* z, double* tail) {
  double x[lanes];
  for (int i = 0; i < lanes; ++i) x[i] = z[i] * (0.5 * std::numbers::sqrt2);
  erfc_lanes(x, tail);
  for (int i = 0; i < lanes; ++i) tail[i] = std::fabs(z[i]) > 40.0 ? (z[i] > 0.0 ? 0.0 : 1.0) : 0.5 * tail[i];
}

// The grid in u: its first node, spacing and number of nodes (a multiple of four).
struct Grid {
  double first = 0.0, step = 0.0;
  int nodes = 0;
};

// v's density is about that of a scaled inverse chi-square of nu = df -
// (levels with arrays in the group) degrees of freedom and scale ss' / nu,
// ss' the residual sum of squares once those levels are fitted: in u its
// mode is log(ss' / nu) and its width sqrt(2 / nu). A tail z SDs out at the
// mode is carried by variances about 1 + z^2 / nu times larger.
Grid grid_of(const FreeVariance& e, const TailQuantity* quantities, int n) {
  double fitted = e.ss, fitted_levels = 0.0;
  for (int l = 0; l < e.levels; ++l)
    if (e.a[l] > 0.0) {
      fitted -= e.c[l] * e.c[l] / e.a[l];
      fitted_levels += 1.0;
    }
  const double nu = std::max(e.df - fitted_levels, 0.5);
  double centre = fitted > 1e-12 * e.ss ? std::log(fitted / nu) : e.current_log_variance;
  if (!std::isfinite(centre)) centre = e.current_log_variance;
  double z = 0.0;
  for (int i = 0; i < n; ++i) {
    double mean, sd;
    conditional(e, quantities[i], std::exp(-centre), mean, sd);
    z = std::max(z, std::fabs(mean) / sd);
    if (quantities[i].bound > 0.0) z = std::max(z, std::fabs(quantities[i].bound - std::fabs(mean)) / sd);
  }
  if (!std::isfinite(z)) z = 0.0;
  z = std::min(z, 1e6);
  // The density falls by (nu / 2)(e^-t - 1 + t) at t = u - mode, on either
  // side; the reach is where that comes to reach_drop.
  const double ratio = 2.0 * reach_drop / nu;
  const double left = std::min(std::sqrt(2.0 * ratio), std::log(2.0 + 2.0 * ratio));
  const double right = std::sqrt(2.0 * ratio) + ratio + std::log1p(z * z / nu);
  const double width = std::sqrt(2.0 / nu);
  Grid g;
  g.first = centre - left;
  const double span = left + right;
  g.nodes = std::min(max_tail_nodes, static_cast<int>(std::ceil(span / (spacing_per_width * width))) + 1);
  g.nodes = (g.nodes + lanes - 1) / lanes * lanes;
  g.step = span / (g.nodes - 1);
  return g;
}

}  // namespace

VELIX_VECTOR_KERNEL void integrated_tails(const FreeVariance& e, const TailQuantity* quantities, int n,
                                          QuantityTails* tails) {
  const Grid g = grid_of(e, quantities, n);
  // Per level and node: the conditional mean and variance given v there.
  double mean_at[max_tail_levels][max_tail_nodes], variance_at[max_tail_levels][max_tail_nodes];
  double weight[max_tail_nodes];
  const double shrink = std::exp(-g.step);
  double lambda = std::exp(-g.first), peak = -INFINITY;
  for (int j0 = 0; j0 < g.nodes; j0 += lanes) {
    double log_p[lanes], product[lanes] = {1.0, 1.0, 1.0, 1.0}, log_product[lanes], l[lanes];
    for (int k = 0; k < lanes; ++k, lambda *= shrink) {
      l[k] = lambda;
      log_p[k] = -0.5 * e.df * (g.first + (j0 + k) * g.step) - 0.5 * e.ss * lambda;
    }
    for (int level = 0; level < e.levels; ++level) {
      for (int k = 0; k < lanes; ++k) {
        const double p = e.a[level] * l[k] + e.b[level], n_l = e.c[level] * l[k] + e.d[level], inverse = 1.0 / p;
        mean_at[level][j0 + k] = n_l * inverse;
        variance_at[level][j0 + k] = inverse;
        log_p[k] += 0.5 * n_l * n_l * inverse;
        product[k] *= p;
      }
      // The log of the precisions' product, taken before it could overflow.
      if (level % 16 == 15 || level == e.levels - 1) {
        log_lanes(product, log_product);
        for (int k = 0; k < lanes; ++k) {
          log_p[k] -= 0.5 * log_product[k];
          product[k] = 1.0;
        }
      }
    }
    for (int k = 0; k < lanes; ++k) {
      weight[j0 + k] = log_p[k];
      peak = std::max(peak, log_p[k]);
    }
  }
  double total = 0.0;
  for (int j0 = 0; j0 < g.nodes; j0 += lanes) {
    double shifted[lanes];
    for (int k = 0; k < lanes; ++k) shifted[k] = weight[j0 + k] - peak;
    exp_lanes(shifted, weight + j0);
    for (int k = 0; k < lanes; ++k) total += weight[j0 + k];
  }
  for (int i = 0; i < n; ++i) {
    const TailQuantity& q = quantities[i];
    double below = 0.0, above = 0.0, beyond = 0.0;
    for (int j0 = 0; j0 < g.nodes; j0 += lanes) {
      double mean[lanes], z[lanes], up[lanes], down[lanes], away[lanes], past[lanes], short_of[lanes];
      for (int k = 0; k < lanes; ++k) {
        const int j = j0 + k;
        mean[k] = mean_at[q.first][j];
        double variance = variance_at[q.first][j];
        if (q.second >= 0) {
          mean[k] -= mean_at[q.second][j];
          variance += variance_at[q.second][j];
        }
        const double per_sd = 1.0 / std::sqrt(variance);
        z[k] = std::fabs(mean[k]) * per_sd;
        up[k] = (q.bound - mean[k]) * per_sd;
        down[k] = (q.bound + mean[k]) * per_sd;
      }
      // The tail on the side away from the mean is computed, its complement
      // taken: a deep tail keeps its digits.
      upper_tails(z, away);
      for (int k = 0; k < lanes; ++k) {
        const double w = weight[j0 + k];
        below += w * (mean[k] > 0.0 ? away[k] : 1.0 - away[k]);
        above += w * (mean[k] > 0.0 ? 1.0 - away[k] : away[k]);
      }
      if (!(q.bound > 0.0)) continue;
      upper_tails(up, past);
      upper_tails(down, short_of);
      for (int k = 0; k < lanes; ++k) beyond += weight[j0 + k] * (past[k] + short_of[k]);
    }
    tails[i] = {below / total, above / total, q.bound > 0.0 ? beyond / total : 1.0};
  }
}

}  // namespace velix
