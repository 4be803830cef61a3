#include "sampler/joint_tails.h"

#include <algorithm>
#include <cmath>

#include "core/analysis_state.h"   // MAX_RESULT_COLUMNS
#include "sampler/fast/vectors.h"  // VELIX_VECTOR_KERNEL
#include "sampler/math_lanes.h"

namespace velix {
namespace {

constexpr int P = max_joint_parameters;

// The precision A lambda + B, its Cholesky factor L (lower, row-major) and
// the conditional mean theta = precision^-1 N at 1 / v = lambda. False
// where the precision is not positive definite.
struct Factored {
  double l[P][P], inverse_diagonal[P];
  double theta[P];
  double root_determinant = 1.0, quadratic = 0.0;  // |precision|^(1/2): the product of L's diagonal
};

bool factor_at(const JointVariance& m, double lambda, Factored& f) {
  const int p = m.parameters;
  double product = 1.0;
  for (int i = 0; i < p; ++i)
    for (int j = 0; j <= i; ++j) {
      double sum = m.a[i][j] * lambda + m.b[i][j];
      for (int k = 0; k < j; ++k) sum -= f.l[i][k] * f.l[j][k];
      if (i == j) {
        if (!(sum > 0.0)) return false;
        f.l[i][i] = std::sqrt(sum);
        f.inverse_diagonal[i] = 1.0 / f.l[i][i];
        product *= f.l[i][i];
      } else {
        f.l[i][j] = sum * f.inverse_diagonal[j];
      }
    }
  f.root_determinant = product;
  // theta: L y = N, L' theta = y; N' theta = |y|^2.
  double y[P];
  f.quadratic = 0.0;
  for (int i = 0; i < p; ++i) {
    double sum = m.c[i] * lambda + m.d[i];
    for (int k = 0; k < i; ++k) sum -= f.l[i][k] * y[k];
    y[i] = sum * f.inverse_diagonal[i];
    f.quadratic += y[i] * y[i];
  }
  for (int i = p - 1; i >= 0; --i) {
    double sum = y[i];
    for (int k = i + 1; k < p; ++k) sum -= f.l[k][i] * f.theta[k];
    f.theta[i] = sum * f.inverse_diagonal[i];
  }
  return true;
}

// A quantity's conditional mean and SD: w'theta and |L^-1 w|, w = e_first - e_second.
void conditional(const JointVariance& m, const Factored& f, const TailQuantity& q, double& mean, double& sd) {
  const int p = m.parameters;
  mean = f.theta[q.first] - (q.second >= 0 ? f.theta[q.second] : 0.0);
  double y[P], variance = 0.0;
  const int start = q.second >= 0 ? std::min(q.first, q.second) : q.first;
  for (int i = 0; i < start; ++i) y[i] = 0.0;
  for (int i = start; i < p; ++i) {
    double sum = (i == q.first ? 1.0 : 0.0) - (i == q.second ? 1.0 : 0.0);
    for (int k = start; k < i; ++k) sum -= f.l[i][k] * y[k];
    y[i] = sum * f.inverse_diagonal[i];
    variance += y[i] * y[i];
  }
  sd = std::sqrt(variance);
}

// The group's residual sum of squares at theta, with the prior's (ss -
// 2 theta'C + theta'A theta), and lambda tr(A precision^-1): the
// parameters the group's data fit.
void fit_at(const JointVariance& m, const Factored& f, double lambda, double& fitted, double& parameters) {
  const int p = m.parameters;
  fitted = m.ss;
  for (int i = 0; i < p; ++i) {
    fitted -= 2.0 * f.theta[i] * m.c[i];
    for (int j = 0; j < p; ++j) fitted += f.theta[i] * m.a[i][j] * f.theta[j];
  }
  // tr(A precision^-1), column by column of precision^-1.
  double trace = 0.0;
  for (int k = 0; k < p; ++k) {
    double y[P], column[P];
    for (int i = 0; i < p; ++i) {
      double sum = i == k ? 1.0 : 0.0;
      for (int t = 0; t < i; ++t) sum -= f.l[i][t] * y[t];
      y[i] = sum * f.inverse_diagonal[i];
    }
    for (int i = p - 1; i >= 0; --i) {
      double sum = y[i];
      for (int t = i + 1; t < p; ++t) sum -= f.l[t][i] * column[t];
      column[i] = sum * f.inverse_diagonal[i];
    }
    for (int i = 0; i < p; ++i) trace += m.a[k][i] * column[i];
  }
  parameters = lambda * trace;
}

}  // namespace

VELIX_VECTOR_KERNEL void joint_tails(const JointVariance& m, const TailQuantity* quantities, int n,
                                     QuantityTails* tails) {
  Factored f;
  // The grid's centre: the mode of v's approximate density, from the chain's variance on until it settles.
  double centre = m.current_log_variance, nu = 0.5;
  for (int round = 0; round < 4; ++round) {
    const double lambda = std::exp(-centre);
    if (!factor_at(m, lambda, f)) break;
    double fitted, parameters;
    fit_at(m, f, lambda, fitted, parameters);
    nu = std::max(m.df - parameters, 0.5);
    const double mode = std::log(fitted / nu);
    if (!(fitted > 1e-12 * m.ss) || !std::isfinite(mode)) break;
    const bool settled = std::fabs(mode - centre) < settled_centre;
    centre = mode;
    if (settled) break;
  }
  double z = 0.0;
  if (factor_at(m, std::exp(-centre), f))
    for (int i = 0; i < n; ++i) {
      double mean, sd;
      conditional(m, f, quantities[i], mean, sd);
      z = std::max(z, std::fabs(mean) / sd);
      if (quantities[i].bound > 0.0) z = std::max(z, std::fabs(quantities[i].bound - std::fabs(mean)) / sd);
    }
  const TailGrid g = tail_grid(centre, nu, z);
  double weight[max_tail_nodes], root_determinant[max_tail_nodes], log_root[max_tail_nodes];
  double mean[MAX_RESULT_COLUMNS][max_tail_nodes], sd[MAX_RESULT_COLUMNS][max_tail_nodes];
  const double shrink = std::exp(-g.step);
  double lambda = std::exp(-g.first);
  for (int j = 0; j < g.nodes; ++j, lambda *= shrink) {
    root_determinant[j] = 1.0;
    if (!factor_at(m, lambda, f)) {
      weight[j] = -INFINITY;
      for (int i = 0; i < n; ++i) {
        mean[i][j] = 0.0;
        sd[i][j] = 1.0;
      }
      continue;
    }
    weight[j] = -0.5 * m.df * (g.first + j * g.step) - 0.5 * m.ss * lambda + 0.5 * f.quadratic;
    root_determinant[j] = f.root_determinant;
    for (int i = 0; i < n; ++i) conditional(m, f, quantities[i], mean[i][j], sd[i][j]);
  }
  // The determinant's part, its logs four at a time.
  for (int j0 = 0; j0 < g.nodes; j0 += 4) log_lanes(root_determinant + j0, log_root + j0);
  for (int j = 0; j < g.nodes; ++j) weight[j] -= log_root[j];
  const double total = node_weights(weight, g.nodes);
  for (int i = 0; i < n; ++i) tails[i] = node_tails(weight, total, mean[i], sd[i], g.nodes, quantities[i].bound);
}

}  // namespace velix
