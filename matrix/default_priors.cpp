/*
 * Computes the default prior scales and degrees of freedom in double throughout, so large probe
 * counts cannot overflow an int.
 */
#include "matrix/default_priors.h"

namespace velix {

Prior default_mean_prior(int probes) { return {100.0, 1000.0 * static_cast<double>(probes)}; }

Prior default_effect_prior(int probes, int levels, int arrays) {
  return {8.0 * levels / arrays, 1000.0 * static_cast<double>(probes) * static_cast<double>(levels)};
}

Prior default_covariate_prior(int probes) { return {0.5, 1000.0 * static_cast<double>(probes)}; }

}  // namespace velix
