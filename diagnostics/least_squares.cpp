/*
 * Solves the least-squares problem once for the shared design and keeps three matrices: an
 * orthonormal basis for the residuals, a projection for the coefficients, and the projection times
 * the design for telling which contrasts are estimable. The constructor makes them by Gram-Schmidt
 * and back substitution. The array effects are taken from the state given at each later call, so
 * that state decides the values.
 */
#include "diagnostics/least_squares.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace velix {
namespace {

// The design: row a = array, column j = solution column (1-based), the
// indicator of the array's level or the covariate's value.
std::vector<std::vector<double>> design_columns(const AnalysisState& s) {
  std::vector<std::vector<double>> x(s.n_solution_columns + 1, std::vector<double>(s.n_arrays, 0.0));
  for (int a = 1; a <= s.n_arrays; ++a) {
    // Code 0 stands for no level, so the array gets no indicator for effect k.
    for (int k = 1; k <= s.n_discrete; ++k)
      if (const int code = s.level_code(a, k); code != 0) x[code][a - 1] = 1.0;
    for (int c = 1; c <= s.n_continuous; ++c) x[s.n_levels_total + c][a - 1] = s.covariate(a, c);
  }
  return x;
}

// Probe p's value on array a less the array's effect: what the fit explains.
double data_less_array(const AnalysisState& s, int p, int a) { return s.expr.at(p, a) - s.array_effect[a]; }

double dot(const std::vector<double>& u, const std::vector<double>& v) {
  double sum = 0;
  for (std::size_t i = 0; i < u.size(); ++i) sum += u[i] * v[i];
  return sum;
}

}  // namespace

LeastSquaresFit::LeastSquaresFit(const AnalysisState& s) : n_arrays_(s.n_arrays), n_columns_(s.n_solution_columns) {
  const auto x = design_columns(s);
  // Gram-Schmidt twice over, in column order: x[kept[i]] = sum_{l<=i} r[l][i] q[l].
  std::vector<std::vector<double>> q;
  std::vector<std::vector<double>> r;  // r[i] holds the column of kept column i
  std::vector<int> kept;
  for (int j = 1; j <= n_columns_; ++j) {
    std::vector<double> v = x[j];
    std::vector<double> coefficients(q.size() + 1, 0.0);
    const double size = std::sqrt(dot(v, v));
    // The second pass removes what rounding left of the earlier columns in v; both passes add to
    // the same coefficients.
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t l = 0; l < q.size(); ++l) {
        const double c = dot(q[l], v);
        coefficients[l] += c;
        for (int a = 0; a < n_arrays_; ++a) v[a] -= c * q[l][a];
      }
    const double rest = std::sqrt(dot(v, v));
    // A column that is zero, or all but spanned by the kept ones, is dropped: dividing by its tiny
    // rest would make a basis vector out of rounding noise.
    if (!(size > 0) || rest <= 1e-9 * size) continue;
    for (double& value : v) value /= rest;
    coefficients.back() = rest;
    q.push_back(std::move(v));
    r.push_back(std::move(coefficients));
    kept.push_back(j);
  }
  rank_ = static_cast<int>(q.size());
  for (const auto& column : q) basis_.insert(basis_.end(), column.begin(), column.end());
  // projection = R^-1 Q' on the kept columns, by back substitution per array.
  projection_.assign(static_cast<std::size_t>(n_columns_ + 1) * n_arrays_, 0.0);
  const int m = static_cast<int>(kept.size());
  std::vector<double> solved(m);
  for (int a = 0; a < n_arrays_; ++a) {
    // Runs from the last kept column up, as solved[i] needs each later solved[l]; dropped columns
    // keep their zero rows in projection_.
    for (int i = m - 1; i >= 0; --i) {
      double value = q[i][a];
      for (int l = i + 1; l < m; ++l) value -= r[l][i] * solved[l];
      solved[i] = value / r[i][i];
    }
    for (int i = 0; i < m; ++i) projection_[static_cast<std::size_t>(kept[i]) * n_arrays_ + a] = solved[i];
  }
  // hat(i, j) is coefficient i of the fit to design column j itself.
  hat_.assign(static_cast<std::size_t>(n_columns_ + 1) * (n_columns_ + 1), 0.0);
  for (int i = 1; i <= n_columns_; ++i)
    for (int j = 1; j <= n_columns_; ++j) {
      double sum = 0;
      for (int a = 0; a < n_arrays_; ++a) sum += row(i)[a] * x[j][a];
      hat_[static_cast<std::size_t>(i) * (n_columns_ + 1) + j] = sum;
    }
}

bool LeastSquaresFit::estimable(int a, int b) const {
  for (int j = 1; j <= n_columns_; ++j) {
    // An estimable difference takes +1 from column a, -1 from b and 0 from the others. With two
    // effects of two levels, column 4 = 1 + 2 - 3 is dropped, yet 3 against 4 passes: hat(3, 4) -
    // hat(4, 4) = -1 - 0.
    const double unit = (j == a) - (j == b);
    if (std::fabs(hat(a, j) - hat(b, j) - unit) > 1e-8) return false;
  }
  return true;
}

double LeastSquaresFit::value(const AnalysisState& s, int p, int j) const {
  const double* weights = row(j);
  double sum = 0;
  for (int a = 1; a <= n_arrays_; ++a) sum += weights[a - 1] * data_less_array(s, p, a);
  return sum;
}

double LeastSquaresFit::residual_variance(const AnalysisState& s, int p) const {
  if (residual_df() <= 0) return 0;
  double total = 0, fitted = 0;
  for (int a = 1; a <= n_arrays_; ++a) total += data_less_array(s, p, a) * data_less_array(s, p, a);
  // The basis is orthonormal, so the fitted sum of squares is the sum of the squared components,
  // and no fitted values are needed.
  for (int l = 0; l < rank_; ++l) {
    const double* q = basis_.data() + static_cast<std::size_t>(l) * n_arrays_;
    double along = 0;
    for (int a = 1; a <= n_arrays_; ++a) along += q[a - 1] * data_less_array(s, p, a);
    fitted += along * along;
  }
  return std::max(total - fitted, 0.0) / residual_df();
}

double LeastSquaresFit::difference_variance(int a, int b) const {
  double sum = 0;
  for (int array = 0; array < n_arrays_; ++array) {
    const double weight = row(a)[array] - row(b)[array];
    sum += weight * weight;
  }
  return sum;
}

}  // namespace velix
