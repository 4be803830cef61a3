// truth.txt: the values the simulated data were drawn from, one line per
// probe after a header that explains each column.
#pragma once

#include <string>

#include "simulate/design.h"
#include "simulate/options.h"
#include "simulate/probes.h"

namespace simulate {

std::string truth_header(const Options& o, const Design& d);

// Appends the line of probe number p (1-based).
void append_truth_line(long p, const Options& o, const Design& d, const ProbeTruth& t, std::string& truth);

}  // namespace simulate
