// The true values of each probe and its data values, drawn in the one order
// that makes a seed give the same case every time.
#pragma once

#include <string>
#include <vector>

#include "simulate/design.h"
#include "simulate/options.h"
#include "simulate/rng.h"

namespace simulate {

// What one probe's data are drawn from.
struct ProbeTruth {
  bool de = false;                         // differentially expressed in the treatment
  std::vector<std::vector<double>> level;  // [effect][level], the probe mean included
  std::vector<double> coef;                // [covariate]
};

// Flags, one per probe, of the round(f x probes) differentially expressed
// ones, picked by a partial shuffle; none without a treatment.
std::vector<char> pick_de_probes(const Options& o, const Design& d, Rng& rng);

// Draws the probe mean, the level values and the covariate coefficients
// into t; t.de says whether the treatment's levels differ.
void draw_probe(const Options& o, const Design& d, Rng& rng, ProbeTruth& t);

// Draws the probe's noise and appends its line to each data file's text.
void append_data_lines(const Options& o, const Design& d, const ProbeTruth& t, Rng& rng,
                       std::vector<std::string>& data);

}  // namespace simulate
