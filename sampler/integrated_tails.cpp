#include "sampler/integrated_tails.h"

#include <algorithm>
#include <cmath>

#include "sampler/fast/vectors.h"  // VELIX_VECTOR_KERNEL
#include "sampler/math_lanes.h"

namespace velix {
namespace {

constexpr int lanes = 4;

// The levels' and the mean's conditional given 1 / v = lambda: per level
// its mean, the inverse of its own precision and g_l = X_l / P_l, with
// which a level's variance is 1 / P_l + g_l^2 / S and the covariance of
// two levels g_a g_b / S; the mean's conditional mean; and lambda tr(A
// precision^-1), A the part of the precision that grows with lambda: the
// parameters the data in v's group fit.
struct Solved {
  double mean[max_tail_levels], inverse[max_tail_levels], g[max_tail_levels];
  double inverse_s = 0.0, mean_value = 0.0, fitted_parameters = 0.0;
};

void solve_at(const FreeVariance& e, double lambda, Solved& out) {
  double s = e.mean_a * lambda + e.mean_b, t = e.mean_c * lambda + e.mean_d;
  for (int l = 0; l < e.levels; ++l) {
    const double p = e.a[l] * lambda + e.b[l], n = e.c[l] * lambda + e.d[l];
    out.inverse[l] = 1.0 / p;
    out.mean[l] = n * out.inverse[l];
    out.g[l] = 0.0;
    if (e.with_mean) {
      const double x = e.tie_a[l] * lambda + e.tie_b[l];
      out.g[l] = x * out.inverse[l];
      s -= x * out.g[l];
      t -= n * out.g[l];
    }
  }
  out.inverse_s = e.with_mean ? 1.0 / s : 0.0;
  const double mean = t * out.inverse_s;
  out.mean_value = mean;
  double trace = e.with_mean ? e.mean_a * out.inverse_s : 0.0;
  for (int l = 0; l < e.levels; ++l) {
    out.mean[l] -= out.g[l] * mean;
    trace += e.a[l] * (out.inverse[l] + out.g[l] * out.g[l] * out.inverse_s) -
             2.0 * e.tie_a[l] * out.g[l] * out.inverse_s * (e.with_mean ? 1.0 : 0.0);
  }
  out.fitted_parameters = lambda * trace;
}

// The sum of squares of the free group's residuals at the conditional
// means, with the prior's: ss - 2 theta'c + theta' A theta.
double residual_ss(const FreeVariance& e, const Solved& x) {
  const double m = x.mean_value;
  double ss = e.ss - 2.0 * m * e.mean_c + m * m * e.mean_a;
  for (int l = 0; l < e.levels; ++l) {
    const double b = x.mean[l];
    ss += -2.0 * b * e.c[l] + b * b * e.a[l] + 2.0 * m * b * e.tie_a[l];
  }
  return ss;
}

// A quantity's conditional mean and SD from the solved levels.
void conditional(const Solved& x, const TailQuantity& q, double& mean, double& sd) {
  if (q.first == probe_mean_parameter) {
    mean = x.mean_value;
    sd = std::sqrt(x.inverse_s);
    return;
  }
  mean = x.mean[q.first];
  double variance = x.inverse[q.first], g = x.g[q.first];
  if (q.second >= 0) {
    mean -= x.mean[q.second];
    variance += x.inverse[q.second];
    g -= x.g[q.second];
  }
  sd = std::sqrt(variance + g * g * x.inverse_s);
}

// v's density is about that of a scaled inverse chi-square of nu = df -
// (parameters the group's data fit) degrees of freedom and scale ss' / nu,
// ss' the group's residual sum of squares once they are fitted: in u its
// mode is log(ss' / nu) and its width sqrt(2 / nu). Both depend on v
// through the priors: taken at the chain's variance, then again at the
// mode they give, until it settles. A tail z SDs out at the mode is
// carried by variances about 1 + z^2 / nu times larger.
TailGrid grid_of(const FreeVariance& e, const TailQuantity* quantities, int n, Solved& x) {
  double centre = e.current_log_variance, nu = 0.5;
  for (int round = 0; round < 4; ++round) {
    const double lambda = std::exp(-centre);
    solve_at(e, lambda, x);
    const double fitted = residual_ss(e, x);
    nu = std::max(e.df - x.fitted_parameters, 0.5);
    const double mode = std::log(fitted / nu);
    if (!(fitted > 1e-12 * e.ss) || !std::isfinite(mode)) break;
    const bool settled = std::fabs(mode - centre) < settled_centre;
    centre = mode;
    if (settled) break;
  }
  solve_at(e, std::exp(-centre), x);
  double z = 0.0;
  for (int i = 0; i < n; ++i) {
    double mean, sd;
    conditional(x, quantities[i], mean, sd);
    z = std::max(z, std::fabs(mean) / sd);
    if (quantities[i].bound > 0.0) z = std::max(z, std::fabs(quantities[i].bound - std::fabs(mean)) / sd);
  }
  return tail_grid(centre, nu, z);
}

}  // namespace

VELIX_VECTOR_KERNEL void integrated_tails(const FreeVariance& e, const TailQuantity* quantities, int n,
                                          QuantityTails* tails) {
  Solved x;
  const TailGrid g = grid_of(e, quantities, n, x);
  // Per level and node: the conditional mean, 1 / P_l and g_l given v there; per node 1 / S.
  double mean_at[max_tail_levels][max_tail_nodes], inverse_at[max_tail_levels][max_tail_nodes];
  double g_at[max_tail_levels][max_tail_nodes], inverse_s_at[max_tail_nodes], mean_value_at[max_tail_nodes];
  double weight[max_tail_nodes];
  const double shrink = std::exp(-g.step);
  double lambda = std::exp(-g.first);
  for (int j0 = 0; j0 < g.nodes; j0 += lanes) {
    double log_p[lanes], product[lanes] = {1.0, 1.0, 1.0, 1.0}, log_product[lanes], l[lanes], s[lanes], t[lanes];
    for (int k = 0; k < lanes; ++k, lambda *= shrink) {
      l[k] = lambda;
      log_p[k] = -0.5 * e.df * (g.first + (j0 + k) * g.step) - 0.5 * e.ss * lambda;
      s[k] = e.mean_a * lambda + e.mean_b;
      t[k] = e.mean_c * lambda + e.mean_d;
    }
    for (int level = 0; level < e.levels; ++level) {
      for (int k = 0; k < lanes; ++k) {
        const double p = e.a[level] * l[k] + e.b[level], n_l = e.c[level] * l[k] + e.d[level], inverse = 1.0 / p;
        const double tie = e.with_mean ? (e.tie_a[level] * l[k] + e.tie_b[level]) * inverse : 0.0;
        mean_at[level][j0 + k] = n_l * inverse;
        inverse_at[level][j0 + k] = inverse;
        g_at[level][j0 + k] = tie;
        log_p[k] += 0.5 * n_l * n_l * inverse;
        product[k] *= p;
        s[k] -= tie * (e.tie_a[level] * l[k] + e.tie_b[level]);
        t[k] -= tie * n_l;
      }
      // The log of the precisions' product, taken before it could overflow.
      if (level % 16 == 15 || level == e.levels - 1) {
        if (level == e.levels - 1 && e.with_mean)
          for (int k = 0; k < lanes; ++k) product[k] *= s[k];
        log_lanes(product, log_product);
        for (int k = 0; k < lanes; ++k) {
          log_p[k] -= 0.5 * log_product[k];
          product[k] = 1.0;
        }
      }
    }
    for (int k = 0; k < lanes; ++k) {
      const double inverse_s = e.with_mean ? 1.0 / s[k] : 0.0, mean = t[k] * inverse_s;
      inverse_s_at[j0 + k] = inverse_s;
      mean_value_at[j0 + k] = mean;
      log_p[k] += 0.5 * t[k] * mean;
      for (int level = 0; level < e.levels; ++level) mean_at[level][j0 + k] -= g_at[level][j0 + k] * mean;
      weight[j0 + k] = log_p[k];
    }
  }
  const double total = node_weights(weight, g.nodes);
  for (int i = 0; i < n; ++i) {
    const TailQuantity& q = quantities[i];
    double mean[max_tail_nodes], sd[max_tail_nodes];
    for (int j = 0; j < g.nodes; ++j) {
      if (q.first == probe_mean_parameter) {
        mean[j] = mean_value_at[j];
        sd[j] = std::sqrt(inverse_s_at[j]);
        continue;
      }
      mean[j] = mean_at[q.first][j];
      double variance = inverse_at[q.first][j], tie = g_at[q.first][j];
      if (q.second >= 0) {
        mean[j] -= mean_at[q.second][j];
        variance += inverse_at[q.second][j];
        tie -= g_at[q.second][j];
      }
      sd[j] = std::sqrt(variance + tie * tie * inverse_s_at[j]);
    }
    tails[i] = node_tails(weight, total, mean, sd, g.nodes, q.bound);
  }
}

}  // namespace velix
