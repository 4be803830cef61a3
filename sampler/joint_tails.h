// The tail probabilities of every effect column of one probe with all its
// effects (the probe mean, the levels, the covariates' coefficients) and
// one residual group's variance v integrated out, the array effects, the
// variance components and the other groups' variances given: for models of
// at most max_joint_parameters solution columns, where nothing else the
// chain draws moves a column's tail.
//
// Given v the parameters theta are normal with precision A / v + B and
// precision-weighted mean C / v + D: A and C sum x x' and x r over the
// arrays of v's group (x an array's row of the design, r its value less its
// array effect), B and D the same over the other arrays, weighted by their
// groups' variances, with the priors' precisions added to B. With theta
// integrated out, v has the density, in u = log v,
//
//   exp(-(df / 2) u - ss / (2 v)) |precision|^(-1/2) exp(N' precision^-1 N / 2),
//
// df and ss those of v's own full conditional (ss = the sum of squares of
// r in the group plus the prior's d0 s0^2). A tail given v is a normal one;
// over v it is an integral in u (sampler/tail_grid.h).
#pragma once

#include "sampler/tail_grid.h"

namespace velix {

inline constexpr int max_joint_parameters = 12;

struct JointVariance {
  int parameters = 0;
  double a[max_joint_parameters][max_joint_parameters], b[max_joint_parameters][max_joint_parameters];
  double c[max_joint_parameters], d[max_joint_parameters];
  double df = 0.0, ss = 0.0;
  // log v of the chain's current state: where the search for the grid's
  // centre starts.
  double current_log_variance = 0.0;
};

// The tails of quantities[0..n-1] (n at most MAX_RESULT_COLUMNS) of the
// parameters, into tails[0..n-1].
// Allocates nothing; the same model and quantities give the same values.
void joint_tails(const JointVariance& model, const TailQuantity* quantities, int n, QuantityTails* tails);

}  // namespace velix
