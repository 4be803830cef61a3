#include "matrix/default_priors.h"

namespace velix {

Prior default_mean_prior() { return {1.0, 4.0}; }

Prior default_effect_prior(int probes, int levels, int smallest_level_arrays) {
  return {4.0 / smallest_level_arrays, 1000.0 * static_cast<double>(probes) * static_cast<double>(levels)};
}

Prior default_covariate_prior(int probes) { return {0.5, 1000.0 * static_cast<double>(probes)}; }

}  // namespace velix
