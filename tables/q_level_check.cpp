/*
 * Adds at most one warning to the log, and only when both conditions hold: a run below the array
 * minimum and a residual group with a flat prior.
 */
#include "tables/q_level_check.h"

#include <string>

namespace velix {

void check_q_level(const AnalysisState& s, WarningLog& warnings) {
  // Exactly 24 arrays already passes.
  if (s.n_arrays >= q_level_minimum_arrays) return;
  bool flat = false;
  // One flat group among several is enough.
  for (int g = 1; g <= s.n_residual_groups; ++g) flat = flat || s.residual_prior[g].flat;
  if (!flat) return;
  warnings.add(s.names.result_file("tables") + ": q with " + std::to_string(s.n_arrays) + " arrays: below " +
               std::to_string(q_level_minimum_arrays) +
               " arrays q <= 0.05 kept a false discovery rate above 0.05 in our measurements (16.6% on 8 arrays, "
               "9.4% on 12, 7.4% on 16, 5.5% on 24: share/doc/velix/validation.md, section 10); read q as a "
               "lower bound of the rate, or choose a smaller level");
}

}  // namespace velix
