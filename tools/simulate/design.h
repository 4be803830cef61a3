// The design of the simulated case: the level codes, covariate values and
// residual group of every array, and the array effects.
#pragma once

#include <vector>

#include "simulate/options.h"
#include "simulate/rng.h"

namespace simulate {

struct Design {
  long n_arrays = 0;
  int treatment = -1;                    // index of the treatment effect, -1 if none
  int mean_effect = -1;                  // first one-level effect, carries the probe mean
  std::vector<std::vector<int>> code;    // [effect][array], 1-based level codes
  std::vector<std::vector<double>> cov;  // [covariate][array], rounded to 3 decimals
  std::vector<int> group;                // [array], 1-based
  std::vector<double> array_effect;      // [array]
};

// Draws the covariate values, then the array effects, from rng.
Design make_design(const Options& o, Rng& rng);

}  // namespace simulate
