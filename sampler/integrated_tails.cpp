#include "sampler/integrated_tails.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sampler/fast/vectors.h"  // VELIX_VECTOR_KERNEL
#include "sampler/math_lanes.h"

namespace velix {
namespace {

constexpr int lanes = 4;

// Takes half the log of each lane's running product of factors from its
// log density, and starts the product again.
void take_half_log(double* product, double* log_p) {
  double log_product[lanes];
  log_lanes(product, log_product);
  for (int k = 0; k < lanes; ++k) {
    log_p[k] -= 0.5 * log_product[k];
    product[k] = 1.0;
  }
}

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
// (fitted columns: those with arrays in the group) degrees of freedom and
// scale fitted_ss / nu, fitted_ss the residual sum of squares once they are
// fitted: in u its mode is log(fitted_ss / nu) and its width sqrt(2 / nu).
struct Shape {
  double centre = 0.0, nu = 0.0;
};

Shape shape_of(double df, double ss, double fitted_ss, double fitted, double current_log_variance) {
  Shape shape;
  shape.nu = std::max(df - fitted, 0.5);
  shape.centre = fitted_ss > 1e-12 * ss ? std::log(fitted_ss / shape.nu) : current_log_variance;
  if (!std::isfinite(shape.centre)) shape.centre = current_log_variance;
  return shape;
}

// A tail z SDs out at the mode is carried by variances about 1 + z^2 / nu
// times larger: the grid reaches them.
Grid grid_of(const Shape& shape, double z) {
  if (!std::isfinite(z)) z = 0.0;
  z = std::min(z, 1e6);
  const double nu = shape.nu;
  // The density falls by (nu / 2)(e^-t - 1 + t) at t = u - mode, on either
  // side; the reach is where that comes to reach_drop.
  const double ratio = 2.0 * reach_drop / nu;
  const double left = std::min(std::sqrt(2.0 * ratio), std::log(2.0 + 2.0 * ratio));
  const double right = std::sqrt(2.0 * ratio) + ratio + std::log1p(z * z / nu);
  const double width = std::sqrt(2.0 / nu);
  Grid g;
  g.first = shape.centre - left;
  const double span = left + right;
  g.nodes = std::min(max_tail_nodes, static_cast<int>(std::ceil(span / (spacing_per_width * width))) + 1);
  g.nodes = (g.nodes + lanes - 1) / lanes * lanes;
  g.step = span / (g.nodes - 1);
  return g;
}

// The largest distance, in conditional SDs at the mode, of a quantity's
// mean from 0 and from its bound.
double largest_z(double mean, double sd, double bound) {
  double z = std::fabs(mean) / sd;
  if (bound > 0.0) z = std::max(z, std::fabs(bound - std::fabs(mean)) / sd);
  return z;
}

Grid grid_of(const FreeVariance& e, const TailQuantity* quantities, int n) {
  double fitted = e.ss, fitted_levels = 0.0;
  for (int l = 0; l < e.levels; ++l)
    if (e.a[l] > 0.0) {
      fitted -= e.c[l] * e.c[l] / e.a[l];
      fitted_levels += 1.0;
    }
  const Shape shape = shape_of(e.df, e.ss, fitted, fitted_levels, e.current_log_variance);
  double z = 0.0;
  for (int i = 0; i < n; ++i) {
    double mean, sd;
    conditional(e, quantities[i], std::exp(-shape.centre), mean, sd);
    z = std::max(z, largest_z(mean, sd, quantities[i].bound));
  }
  return grid_of(shape, z);
}

// The nodes' weights from their log densities, in place, scaled to a peak
// of 1; returns their sum.
double weights_of(const Grid& g, double* weight) {
  double peak = -INFINITY;
  for (int j = 0; j < g.nodes; ++j) peak = std::max(peak, weight[j]);
  double total = 0.0;
  for (int j0 = 0; j0 < g.nodes; j0 += lanes) {
    double shifted[lanes];
    for (int k = 0; k < lanes; ++k) shifted[k] = weight[j0 + k] - peak;
    exp_lanes(shifted, weight + j0);
    for (int k = 0; k < lanes; ++k) total += weight[j0 + k];
  }
  return total;
}

// A quantity's tails over the grid, given its conditional mean and variance at each node.
QuantityTails tails_over_grid(const Grid& g, const double* weight, double total, const double* mean_at,
                              const double* variance_at, double bound) {
  double below = 0.0, above = 0.0, beyond = 0.0;
  for (int j0 = 0; j0 < g.nodes; j0 += lanes) {
    double mean[lanes], z[lanes], up[lanes], down[lanes], away[lanes], past[lanes], short_of[lanes];
    for (int k = 0; k < lanes; ++k) {
      mean[k] = mean_at[j0 + k];
      const double per_sd = 1.0 / std::sqrt(variance_at[j0 + k]);
      z[k] = std::fabs(mean[k]) * per_sd;
      up[k] = (bound - mean[k]) * per_sd;
      down[k] = (bound + mean[k]) * per_sd;
    }
    // The tail on the side away from the mean is computed, its complement
    // taken: a deep tail keeps its digits.
    upper_tails(z, away);
    for (int k = 0; k < lanes; ++k) {
      const double w = weight[j0 + k];
      below += w * (mean[k] > 0.0 ? away[k] : 1.0 - away[k]);
      above += w * (mean[k] > 0.0 ? 1.0 - away[k] : away[k]);
    }
    if (!(bound > 0.0)) continue;
    upper_tails(up, past);
    upper_tails(down, short_of);
    for (int k = 0; k < lanes; ++k) beyond += weight[j0 + k] * (past[k] + short_of[k]);
  }
  return {below / total, above / total, bound > 0.0 ? beyond / total : 1.0};
}

// The cyclic Jacobi method: S (symmetric, n x n) = V diag(S's diagonal) V'
// on return, S diagonal; false where it did not converge.
bool jacobi_eigen(double (&S)[max_joint_columns][max_joint_columns], int n,
                  double (&V)[max_joint_columns][max_joint_columns]) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) V[i][j] = i == j ? 1.0 : 0.0;
  for (int sweep = 0; sweep < 64; ++sweep) {
    bool rotated = false;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        const double spq = S[p][q];
        if (spq == 0.0) continue;
        // An element too small to change either diagonal one is dropped.
        const double g = 100.0 * std::fabs(spq);
        if (std::fabs(S[p][p]) + g == std::fabs(S[p][p]) && std::fabs(S[q][q]) + g == std::fabs(S[q][q])) {
          S[p][q] = S[q][p] = 0.0;
          continue;
        }
        rotated = true;
        const double theta = (S[q][q] - S[p][p]) / (2.0 * spq);
        const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double cosine = 1.0 / std::sqrt(t * t + 1.0), sine = t * cosine;
        for (int k = 0; k < n; ++k) {
          const double a = S[k][p], b = S[k][q];
          S[k][p] = cosine * a - sine * b;
          S[k][q] = sine * a + cosine * b;
        }
        for (int k = 0; k < n; ++k) {
          const double a = S[p][k], b = S[q][k];
          S[p][k] = cosine * a - sine * b;
          S[q][k] = sine * a + cosine * b;
        }
        S[p][q] = S[q][p] = 0.0;
        for (int k = 0; k < n; ++k) {
          const double a = V[k][p], b = V[k][q];
          V[k][p] = cosine * a - sine * b;
          V[k][q] = sine * a + cosine * b;
        }
      }
    if (!rotated) return true;
  }
  return false;
}

// The conditional mean and variance of quantity q given 1 / v = lambda.
void conditional(const BlockFactor& f, const ProjectedProbe& p, const TailQuantity& q, double lambda, double& mean,
                 double& sd) {
  mean = 0.0;
  double variance = 0.0;
  for (int i = 0; i < f.columns; ++i) {
    const double omega = q.second >= 0 ? f.T[q.first][i] - f.T[q.second][i] : f.T[q.first][i];
    const double inverse = 1.0 / (f.beta[i] + lambda * f.mu[i]);
    mean += omega * (lambda * p.gamma[i] + p.delta[i]) * inverse;
    variance += omega * omega * inverse;
  }
  sd = std::sqrt(variance);
}

}  // namespace

VELIX_VECTOR_KERNEL void integrated_tails(const FreeVariance& e, const TailQuantity* quantities, int n,
                                          QuantityTails* tails) {
  const Grid g = grid_of(e, quantities, n);
  // Per level and node: the conditional mean and variance given v there.
  double mean_at[max_tail_levels][max_tail_nodes], variance_at[max_tail_levels][max_tail_nodes];
  double weight[max_tail_nodes];
  const double shrink = std::exp(-g.step);
  double lambda = std::exp(-g.first);
  for (int j0 = 0; j0 < g.nodes; j0 += lanes) {
    double log_p[lanes], product[lanes] = {1.0, 1.0, 1.0, 1.0}, l[lanes];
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
      if (level % 16 == 15 || level == e.levels - 1) take_half_log(product, log_p);
    }
    for (int k = 0; k < lanes; ++k) weight[j0 + k] = log_p[k];
  }
  const double total = weights_of(g, weight);
  for (int i = 0; i < n; ++i) {
    const TailQuantity& q = quantities[i];
    double mean[max_tail_nodes], variance[max_tail_nodes];
    for (int j = 0; j < g.nodes; ++j) {
      mean[j] = mean_at[q.first][j];
      variance[j] = variance_at[q.first][j];
      if (q.second >= 0) {
        mean[j] -= mean_at[q.second][j];
        variance[j] += variance_at[q.second][j];
      }
    }
    tails[i] = tails_over_grid(g, weight, total, mean, variance, q.bound);
  }
}

bool factor_block(const JointBlock& block, double lambda0, BlockFactor& f) {
  const int n = block.columns;
  f.columns = n;
  // M = lambda0 A + B = C C', C lower triangular.
  double C[max_joint_columns][max_joint_columns];
  for (int r = 0; r < n; ++r)
    for (int t = 0; t <= r; ++t) {
      double sum = lambda0 * block.A[r][t] + block.B[r][t];
      for (int k = 0; k < t; ++k) sum -= C[r][k] * C[t][k];
      if (r == t) {
        if (!(sum > 0.0)) return false;
        C[r][r] = std::sqrt(sum);
      } else {
        C[r][t] = sum / C[t][t];
      }
    }
  // S = C^-1 A C^-T: W = C^-1 A by forward substitution, then S = C^-1 W'.
  double W[max_joint_columns][max_joint_columns], S[max_joint_columns][max_joint_columns];
  for (int col = 0; col < n; ++col)
    for (int r = 0; r < n; ++r) {
      double sum = block.A[r][col];
      for (int k = 0; k < r; ++k) sum -= C[r][k] * W[k][col];
      W[r][col] = sum / C[r][r];
    }
  for (int col = 0; col < n; ++col)
    for (int r = 0; r < n; ++r) {
      double sum = W[col][r];
      for (int k = 0; k < r; ++k) sum -= C[r][k] * S[k][col];
      S[r][col] = sum / C[r][r];
    }
  for (int r = 0; r < n; ++r)
    for (int col = 0; col < r; ++col) S[r][col] = S[col][r] = 0.5 * (S[r][col] + S[col][r]);
  double Q[max_joint_columns][max_joint_columns];
  if (!jacobi_eigen(S, n, Q)) return false;
  for (int i = 0; i < n; ++i) {
    f.mu[i] = std::max(S[i][i], 0.0);
    f.beta[i] = lambda0 > 0.0 ? std::max(1.0 - lambda0 * f.mu[i], 0.0) : 1.0;
    if (!(f.beta[i] + f.mu[i] > 0.0)) return false;
  }
  // T = C^-T Q, by back substitution column by column.
  for (int col = 0; col < n; ++col)
    for (int r = n - 1; r >= 0; --r) {
      double sum = Q[r][col];
      for (int k = r + 1; k < n; ++k) sum -= C[k][r] * f.T[k][col];
      f.T[r][col] = sum / C[r][r];
    }
  return true;
}

void project(const BlockFactor& f, const JointProbe& probe, ProjectedProbe& p) {
  for (int i = 0; i < f.columns; ++i) {
    double gamma = 0.0, delta = 0.0;
    for (int r = 0; r < f.columns; ++r) {
      gamma += f.T[r][i] * probe.c[r];
      delta += f.T[r][i] * probe.d[r];
    }
    p.gamma[i] = gamma;
    p.delta[i] = delta;
  }
  p.df = probe.df;
  p.ss = probe.ss;
  p.current_log_variance = probe.current_log_variance;
}

VELIX_VECTOR_KERNEL void joint_tails(const BlockFactor& f, const ProjectedProbe& p, const TailQuantity* quantities,
                                     int n, QuantityTails* tails) {
  const int columns = f.columns;
  // The grid: fitted are the directions the group's arrays see (mu > 0).
  double largest_mu = 0.0;
  for (int i = 0; i < columns; ++i) largest_mu = std::max(largest_mu, f.mu[i]);
  double fitted_ss = p.ss, fitted = 0.0;
  for (int i = 0; i < columns; ++i)
    if (f.mu[i] > 1e-9 * largest_mu) {
      fitted_ss -= p.gamma[i] * p.gamma[i] / f.mu[i];
      fitted += 1.0;
    }
  const Shape shape = shape_of(p.df, p.ss, fitted_ss, fitted, p.current_log_variance);
  double z = 0.0;
  for (int i = 0; i < n; ++i) {
    double mean, sd;
    conditional(f, p, quantities[i], std::exp(-shape.centre), mean, sd);
    z = std::max(z, largest_z(mean, sd, quantities[i].bound));
  }
  const Grid g = grid_of(shape, z);
  // Per column of the factor and node: (lambda gamma + delta) / D and 1 / D,
  // D = beta + lambda mu, from which every quantity's moments are sums.
  double scaled_at[max_joint_columns][max_tail_nodes], inverse_at[max_joint_columns][max_tail_nodes];
  double weight[max_tail_nodes];
  const double shrink = std::exp(-g.step);
  double lambda = std::exp(-g.first);
  for (int j0 = 0; j0 < g.nodes; j0 += lanes) {
    double log_p[lanes], product[lanes] = {1.0, 1.0, 1.0, 1.0}, l[lanes];
    for (int k = 0; k < lanes; ++k, lambda *= shrink) {
      l[k] = lambda;
      log_p[k] = -0.5 * p.df * (g.first + (j0 + k) * g.step) - 0.5 * p.ss * lambda;
    }
    for (int i = 0; i < columns; ++i) {
      for (int k = 0; k < lanes; ++k) {
        const double d = f.beta[i] + l[k] * f.mu[i], m = l[k] * p.gamma[i] + p.delta[i], inverse = 1.0 / d;
        scaled_at[i][j0 + k] = m * inverse;
        inverse_at[i][j0 + k] = inverse;
        log_p[k] += 0.5 * m * m * inverse;
        product[k] *= d;
      }
      // The log of the determinant's factors, taken before their product could overflow.
      if (i % 8 == 7 || i == columns - 1) take_half_log(product, log_p);
    }
    for (int k = 0; k < lanes; ++k) weight[j0 + k] = log_p[k];
  }
  const double total = weights_of(g, weight);
  for (int q = 0; q < n; ++q) {
    const TailQuantity& quantity = quantities[q];
    double mean[max_tail_nodes] = {}, variance[max_tail_nodes] = {};
    for (int i = 0; i < columns; ++i) {
      const double omega =
          quantity.second >= 0 ? f.T[quantity.first][i] - f.T[quantity.second][i] : f.T[quantity.first][i];
      if (omega == 0.0) continue;
      for (int j = 0; j < g.nodes; ++j) {
        mean[j] += omega * scaled_at[i][j];
        variance[j] += omega * omega * inverse_at[i][j];
      }
    }
    tails[q] = tails_over_grid(g, weight, total, mean, variance, quantity.bound);
  }
}

}  // namespace velix
