// The least-squares fit of every probe's data on the model's design, the
// yardstick of how far the chain shrinks the level differences. The design is
// the same for every probe, so its projection is built once and each probe's
// fit is a few dot products.
#pragma once

#include <vector>

#include "core/analysis_state.h"

namespace velix {

class LeastSquaresFit {
 public:
  // The projection of the design (levels of the discrete effects and the
  // covariates; the array effects are taken out of the data first) onto the
  // solution columns. Columns that the earlier ones already span get 0: any
  // least-squares solution gives the same value to every estimable contrast.
  explicit LeastSquaresFit(const AnalysisState& state);

  // Whether the difference of solution columns a and b has one least-squares
  // value whatever solution is taken (the design separates the two levels).
  bool estimable(int a, int b) const;

  // One least-squares value of solution column j for probe p, from its data
  // less the array effects of `state`; the differences of two such values are
  // the least-squares differences wherever they are estimable.
  double value(const AnalysisState& state, int p, int j) const;

  // The residual degrees of freedom: the arrays less the rank of the design.
  int residual_df() const { return n_arrays_ - rank_; }
  // The residual variance of probe p's fit; 0 when residual_df() is 0.
  double residual_variance(const AnalysisState& state, int p) const;
  // The variance of the least-squares difference of columns a and b, in
  // units of the residual variance.
  double difference_variance(int a, int b) const;

 private:
  int n_arrays_ = 0, n_columns_ = 0, rank_ = 0;
  std::vector<double> basis_;       // orthonormal columns spanning the design, n_arrays values each
  std::vector<double> projection_;  // column j's row: n_arrays values, j = 1.. (row 0 unused)
  std::vector<double> hat_;         // projection x design, n_columns x n_columns, 1-based
  const double* row(int j) const { return projection_.data() + static_cast<std::size_t>(j) * n_arrays_; }
  double hat(int i, int j) const { return hat_[static_cast<std::size_t>(i) * (n_columns_ + 1) + j]; }
};

}  // namespace velix
