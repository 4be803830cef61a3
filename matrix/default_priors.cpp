#include "matrix/default_priors.h"

namespace velix {

Prior default_mean_prior() { return {1.0, 4.0}; }

Prior default_effect_prior(int probes, int levels) {
  return {0.5, 1000.0 * static_cast<double>(probes) * static_cast<double>(levels)};
}

}  // namespace velix
