// What the integrated tails (sampler/integrated_tails.h, sampler/joint_tails.h)
// share: the grid in u = log v over which a tail given the residual variance
// v is integrated, and the tails summed over it by the trapezoidal rule. For
// an analytic integrand that falls off like these, the rule's error falls
// off exponentially with the nodes per unit of u.
#pragma once

namespace velix {

inline constexpr int max_tail_nodes = 24;

// The search for the grid's centre ends once a step moves it less than this in u.
inline constexpr double settled_centre = 0.02;

// A reported quantity: parameter `first`, or parameter `first` minus
// parameter `second` (second >= 0), with the bound of a ratio column in its
// own units (0 where the column has no ratio probability).
struct TailQuantity {
  int first = 0, second = -1;
  double bound = 0.0;
};

// P(quantity < 0), P(quantity > 0), P(|quantity| > bound).
struct QuantityTails {
  double below = 0.0, above = 0.0, beyond = 0.0;
};

// Nodes first + j step, j < nodes (a multiple of four, at most max_tail_nodes).
struct TailGrid {
  double first = 0.0, step = 0.0;
  int nodes = 0;
};

// The grid for a density of v about that of a scaled inverse chi-square of
// nu degrees of freedom with its mode at u = centre (width sqrt(2 / nu) in
// u), reaching to where it falls by e^-12 and, to the right, further by
// log(1 + z^2 / nu): a tail z SDs out at the mode is carried by variances
// that much larger.
TailGrid tail_grid(double centre, double nu, double z);

// The weights exp(log_weight - its largest), in place, four at a time; their sum.
double node_weights(double* log_weight, int nodes);

// The tails of one quantity from its conditional mean and SD at each node.
QuantityTails node_tails(const double* weight, double total, const double* mean, const double* sd, int nodes,
                         double bound);

}  // namespace velix
