// The tail probabilities of one probe's effect columns with its effects and
// one residual group's variance v integrated out, everything else given.
//
// All effects at once (joint_tails): given v the probe's solution columns
// theta (the mean, every discrete effect's levels, the covariates) are one
// multivariate normal with precision L = A / v + B and precision-weighted
// mean n = c / v + d, where A and c sum x x' and x r over the arrays of v's
// group (x an array's row of the design: 1 at its levels, its covariate
// values; r = y less the array effect), B and d the same over the other
// arrays weighted by their groups' variances, with the priors' precisions
// (of the variance components as the chain holds them) added to B's
// diagonal. With theta integrated out, v has the density, in u = log v,
//
//   exp(-(df / 2) u - ss / (2 v)) |L|^(-1/2) exp(n' L^-1 n / 2),
//
// df and ss those of v's full conditional CHIN(ss / df, df) with every
// effect left out of the residuals (ss = their sum of squares in the group
// plus the prior's d0 s0^2). A reported quantity w' theta (a level, a level
// pair, a covariate) has given v the mean w' L^-1 n and the variance
// w' L^-1 w. One factorisation serves every v: with M = lambda0 A + B = C C'
// and C^-1 A C^-T = Q diag(mu) Q', beta = 1 - lambda0 mu,
//
//   L(1 / v) = T^-T diag(beta + mu / v) T^-1,  T = C^-T Q,
//
// so that at each v the density and the moments cost a sum over the
// columns. Where every array is in v's group and every prior is proper,
// lambda0 = 0 and M = B, the same for all probes: one factorisation a call.
//
// One effect at a time (integrated_tails: the fallback beyond
// max_joint_columns): given v, the levels of an effect are independent
// normals (each array has at most one of them): level l has precision P_l =
// a_l / v + b_l and precision-weighted mean N_l = c_l / v + d_l, a_l, c_l
// summing x^2 and x r over the level's arrays in v's group (r the residual
// that leaves the effect out), b_l, d_l over its other arrays, weighted by
// their groups' variances, with the prior's precision added to b_l; v has
// the density exp(-(df / 2) u - ss / (2 v)) prod_l P_l^(-1/2) exp(N_l^2 / (2 P_l)).
//
// A tail given v is a normal one; over v it is an integral in u, taken by
// the trapezoidal rule on a grid that covers both v's density and the far
// larger variances that carry a deep tail: for an analytic integrand that
// falls off like this one, the rule's error falls off exponentially with
// the nodes per unit of u.
#pragma once

namespace velix {

// The most levels one effect can have, and nodes one integral takes.
inline constexpr int max_tail_levels = 100;
inline constexpr int max_tail_nodes = 24;

// One probe's effect, its levels 0..levels-1 (a covariate: one) and v free.
struct FreeVariance {
  int levels = 0;
  double a[max_tail_levels], b[max_tail_levels], c[max_tail_levels], d[max_tail_levels];
  double df = 0.0, ss = 0.0;
  // log v of the chain's current state: where the grid centres when the
  // residuals leave nothing to estimate v from.
  double current_log_variance = 0.0;
};

// A reported quantity of the effect: level `first`, or level `first` minus
// level `second` (second >= 0), with the bound of a ratio column in its own
// units (0 where the column has no ratio probability).
struct TailQuantity {
  int first = 0, second = -1;
  double bound = 0.0;
};

// P(quantity < 0), P(quantity > 0), P(|quantity| > bound).
struct QuantityTails {
  double below = 0.0, above = 0.0, beyond = 0.0;
};

// The tails of quantities[0..n-1] of `effect`, into tails[0..n-1]. Allocates
// nothing; every value depends on this effect and these quantities alone.
void integrated_tails(const FreeVariance& effect, const TailQuantity* quantities, int n, QuantityTails* tails);

// The most solution columns that joint_tails integrates at once: with one
// factorisation for all probes (every array in v's group, every prior
// proper), and with one per probe (about 20 columns^3 operations each).
inline constexpr int max_joint_columns = 24;
inline constexpr int max_joint_columns_per_probe = 12;

// A probe's block given v: L(1 / v) = A / v + B, symmetric, columns 0..columns-1.
struct JointBlock {
  int columns = 0;
  double A[max_joint_columns][max_joint_columns], B[max_joint_columns][max_joint_columns];
};

// The factorisation of a block for every v (above).
struct BlockFactor {
  int columns = 0;
  double T[max_joint_columns][max_joint_columns];
  double beta[max_joint_columns], mu[max_joint_columns];
};

// Factors `block` about lambda0 (0 where B is positive definite, else any
// 1 / v of the chain's scale); false where lambda0 A + B is not positive
// definite or the eigenvalues did not converge. Allocates nothing.
bool factor_block(const JointBlock& block, double lambda0, BlockFactor& factor);

// A probe's data for one block: n = c / v + d, v's df and ss (above), and
// log v of the chain's current state (where the grid centres when the
// residuals leave nothing to estimate v from).
struct JointProbe {
  double c[max_joint_columns], d[max_joint_columns];
  double df = 0.0, ss = 0.0, current_log_variance = 0.0;
};

// The probe's n projected on the factor's columns: T'c and T'd.
struct ProjectedProbe {
  double gamma[max_joint_columns], delta[max_joint_columns];
  double df = 0.0, ss = 0.0, current_log_variance = 0.0;
};

void project(const BlockFactor& factor, const JointProbe& probe, ProjectedProbe& projected);

// The tails of quantities[0..n-1] (`first` and `second` columns of the
// block) with the whole block and v integrated out, into tails[0..n-1], on
// one grid for these quantities. Allocates nothing; every value depends on
// the factor, the probe and these quantities alone.
void joint_tails(const BlockFactor& factor, const ProjectedProbe& probe, const TailQuantity* quantities, int n,
                 QuantityTails* tails);

}  // namespace velix
