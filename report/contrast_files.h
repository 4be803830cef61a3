// The contrast files: for every result column of an effect with output flag
// 1, the probes that pass the probability and ratio bounds, ranked by the
// sorting criterion, with Benjamini and Hochberg's FDR threshold on request.
#pragma once

#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "core/result_columns.h"

namespace velix {

// D_EFFECTee.vlx, D_EFFECTee_iivsjj.vlx or C_EFFECTee.vlx.
std::string contrast_file_name(const ResultColumn& column);

struct FdrResult {
  double threshold;
  int count;
};

// The step-up rule over the probabilities sorted ascending: the largest rank
// k whose value is at most t_k = (k / n_probes) (alpha / pi0), and its t_k;
// t_1 and 0 when no rank passes (or no probability is given, as in the dry run).
FdrResult benjamini_hochberg(const std::vector<double>& sorted_probabilities, int n_probes, double alpha,
                             double prior_null);

// Writes one contrast file per effect column, in column order. With no
// sampling iterations (the dry run) every file lists no probe.
void write_contrast_files(const AnalysisState& state, const std::vector<ResultColumn>& columns);

}  // namespace velix
