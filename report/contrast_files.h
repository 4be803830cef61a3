// The contrast files: for every result column of an effect with output flag
// 1, the probes that pass the probability and ratio bounds, ranked by the
// sorting criterion, with Benjamini and Hochberg's FDR threshold on request.
#pragma once

#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "core/posterior_summary.h"
#include "core/result_columns.h"

namespace velix {

// D_EFFECTee.vlx, D_EFFECTee_iivsjj.vlx or C_EFFECTee.vlx.
std::string contrast_file_name(const ResultColumn& column);

// How the contrast file of an effect column treats one probe: the posterior
// probability it writes, whether it lists the probe (probability within the
// upper bound and selection ratio 2^|mean| at least the lower bound), and
// the probe's ranking key: the file lists probes by larger key, equal keys in
// probe order. The key is 1 - probability (criterion 1), 2^|mean| (2) or
// minus the probe number (0).
struct ContrastDecision {
  double prob;
  bool listed;
  double rank_key;
};
ContrastDecision contrast_decision(const AnalysisState& state, int probe, const PosteriorSummary& post);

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
