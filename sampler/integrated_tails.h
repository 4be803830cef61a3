// The tail probabilities of one probe's effect columns with the effect, the
// probe mean beside it, and one residual group's variance v integrated out,
// everything else given.
//
// Given v, the effect's levels and the probe mean are jointly normal: level
// l has precision P_l = a_l / v + b_l and weighted sum N_l = c_l / v + d_l,
// where a_l and c_l sum x^2 and x r over the level's arrays in v's group (x
// = 1 for a level, the value for a covariate; r the residual that leaves
// the effect and the mean out) and b_l, d_l the same over its other arrays,
// weighted by their groups' variances, with the prior's precision added to
// b_l; the mean has P_m and N_m alike over every array, and the two are tied
// by X_l = (x summed over the level's arrays) / v + (the same, weighted,
// elsewhere). Each array has at most one level, so that the precision
// matrix is an arrow: its inverse and determinant come through the Schur
// complement S = P_m - sum_l X_l^2 / P_l. With them integrated out, v has
// the density, in u = log v,
//
//   exp(-(df / 2) u - ss / (2 v)) |precision|^(-1/2) exp(N' precision^-1 N / 2),
//
// df and ss those of v's own full conditional CHIN(ss / df, df) with the
// residuals of the effect and the mean left out (ss = their sum of squares
// in the group plus the prior's d0 s0^2). A tail given v is a normal one;
// over v it is an integral in u (sampler/tail_grid.h).
#pragma once

#include "sampler/tail_grid.h"

namespace velix {

// The most levels one effect can have.
inline constexpr int max_tail_levels = 100;
// A quantity's parameter that stands for the probe mean, where it is integrated out beside the effect.
inline constexpr int probe_mean_parameter = max_tail_levels;

// One probe's effect, its levels 0..levels-1 (a covariate: one), the probe
// mean where `with_mean`, and v free.
struct FreeVariance {
  int levels = 0;
  double a[max_tail_levels], b[max_tail_levels], c[max_tail_levels], d[max_tail_levels];
  bool with_mean = false;
  double mean_a = 0.0, mean_b = 0.0, mean_c = 0.0, mean_d = 0.0;
  double tie_a[max_tail_levels], tie_b[max_tail_levels];  // X_l = tie_a / v + tie_b
  double df = 0.0, ss = 0.0;
  // log v of the chain's current state: where the grid centres when the
  // residuals leave nothing to estimate v from.
  double current_log_variance = 0.0;
};

// The tails of quantities[0..n-1] of `effect`, into tails[0..n-1]. Allocates
// nothing; every value depends on this effect and these quantities alone.
void integrated_tails(const FreeVariance& effect, const TailQuantity* quantities, int n, QuantityTails* tails);

}  // namespace velix
