#include "matrix/residual_prior_estimate.h"

#include <algorithm>
#include <cmath>

#include "matrix/polygamma.h"

namespace velix {
namespace {

// The orthonormal basis of the design's columns on the given arrays
// (Gram-Schmidt, twice for accuracy): columns that the earlier ones span are
// dropped. Each basis vector has one value per array of `arrays`.
std::vector<std::vector<double>> design_basis(const ExperimentDesign& design, const std::vector<int>& arrays) {
  std::vector<std::vector<double>> columns;
  for (const DiscreteEffect& effect : design.discrete)
    for (int level = 1; level <= static_cast<int>(effect.levels.size()); ++level) {
      std::vector<double> column;
      for (int a : arrays) column.push_back(effect.codes[a] == level ? 1.0 : 0.0);
      columns.push_back(std::move(column));
    }
  for (const Covariate& c : design.covariates) {
    std::vector<double> column;
    for (int a : arrays) column.push_back(c.values[a]);
    columns.push_back(std::move(column));
  }
  std::vector<std::vector<double>> basis;
  for (std::vector<double>& v : columns) {
    double norm0 = 0.0;
    for (double x : v) norm0 += x * x;
    for (int pass = 0; pass < 2; ++pass)
      for (const std::vector<double>& q : basis) {
        double dot = 0.0;
        for (std::size_t i = 0; i < v.size(); ++i) dot += q[i] * v[i];
        for (std::size_t i = 0; i < v.size(); ++i) v[i] -= dot * q[i];
      }
    double norm = 0.0;
    for (double x : v) norm += x * x;
    if (!(norm > 1e-18 * norm0) || norm0 == 0.0) continue;
    for (double& x : v) x /= std::sqrt(norm);
    basis.push_back(std::move(v));
  }
  return basis;
}

// Probe p's residuals on the arrays: its values less their projection on the basis.
void residuals(const ExpressionMatrix& matrix, int p, const std::vector<int>& arrays,
               const std::vector<std::vector<double>>& basis, std::vector<double>& r) {
  for (std::size_t i = 0; i < arrays.size(); ++i) r[i] = matrix.value(p, arrays[i]);
  for (const std::vector<double>& q : basis) {
    double dot = 0.0;
    for (std::size_t i = 0; i < r.size(); ++i) dot += q[i] * r[i];
    for (std::size_t i = 0; i < r.size(); ++i) r[i] -= dot * q[i];
  }
}

// d0 and s0^2 from residual variances of `df` degrees of freedom each, by
// the mean and variance of their logs; values below 1e-5 of the median
// are raised to it, so that a probe fitted exactly does not rule the spread.
ResidualPriorEstimate fit_moments(std::vector<double> variances, int df) {
  ResidualPriorEstimate estimate;
  estimate.residual_df = df;
  const std::size_t n = variances.size();
  if (n < 2) return estimate;
  std::vector<double> sorted = variances;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n / 2), sorted.end());
  double median = sorted[n / 2];
  if (!(median > 0.0)) median = 1.0;
  const double half = df / 2.0;
  double mean = 0.0;
  for (double& v : variances) {
    v = std::log(std::max(v, 1e-5 * median)) - digamma(half) + std::log(half);
    mean += v;
  }
  mean /= static_cast<double>(n);
  double spread = 0.0;
  for (double e : variances) spread += (e - mean) * (e - mean);
  spread = spread / static_cast<double>(n - 1) - trigamma(half);
  double d0 = spread > 0.0 ? 2.0 * trigamma_inverse(spread) : residual_prior_df_cap;
  if (d0 >= residual_prior_df_cap) {
    d0 = residual_prior_df_cap;
    estimate.capped = true;
  }
  estimate.prior = {.flat = false, .df = d0, .scale = std::exp(mean + digamma(d0 / 2.0) - std::log(d0 / 2.0))};
  return estimate;
}

}  // namespace

std::vector<ResidualPriorEstimate> estimate_residual_priors(const ExperimentDesign& design,
                                                            const ExpressionMatrix& matrix, bool array_effects) {
  std::vector<ResidualPriorEstimate> estimates;
  const int P = matrix.n_probes();
  for (int g = 1; g <= static_cast<int>(design.group_names.size()); ++g) {
    std::vector<int> arrays;
    for (int a = 0; a < matrix.n_arrays(); ++a)
      if (design.groups[a] == g) arrays.push_back(a);
    const std::vector<std::vector<double>> basis = design_basis(design, arrays);
    const int df = static_cast<int>(arrays.size() - basis.size());
    if (df <= 0) {
      estimates.push_back({.prior = {}, .residual_df = df, .capped = false});
      continue;
    }
    std::vector<double> r(arrays.size()), array_mean(arrays.size(), 0.0);
    if (array_effects) {
      for (int p = 0; p < P; ++p) {
        residuals(matrix, p, arrays, basis, r);
        for (std::size_t i = 0; i < r.size(); ++i) array_mean[i] += r[i];
      }
      for (double& m : array_mean) m /= P;
    }
    std::vector<double> variances(static_cast<std::size_t>(P));
    for (int p = 0; p < P; ++p) {
      residuals(matrix, p, arrays, basis, r);
      double ss = 0.0;
      for (std::size_t i = 0; i < r.size(); ++i) ss += (r[i] - array_mean[i]) * (r[i] - array_mean[i]);
      variances[static_cast<std::size_t>(p)] = ss / df;
    }
    estimates.push_back(fit_moments(std::move(variances), df));
  }
  return estimates;
}

}  // namespace velix
