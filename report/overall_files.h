// The overall result files, written once inside the last iteration:
// OVERALL_MEANS.vlx, OVERALL_SD.vlx, OVERALL_PROB.vlx and OVERALL_RATIOS.vlx,
// one line per probe with every result column.
#pragma once

#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "core/result_columns.h"

namespace velix {

struct ColumnLabels {
  std::vector<std::string> top, bottom;  // 15 characters each; entry 0 is the probe column
};

// The two header labels of the probe column and of every result column.
ColumnLabels build_column_labels(const std::vector<ResultColumn>& columns);

// Replaces var_sum and var_sum_sq of every discrete effect by the posterior
// mean and standard deviation of its variance component.
void finish_variance_summaries(AnalysisState& state);

// Writes the four files from col_sum, col_sum_sq and the variance summaries,
// formatting the probe lines on `threads` threads (0: every core available).
void write_overall_files(const AnalysisState& state, const std::vector<ResultColumn>& columns,
                         const ColumnLabels& labels, int threads = 0);

// The expression ratio written for a result column with this posterior mean:
// 2^mean, or 2^(2 s mean) for a covariate with standard deviation s.
double column_ratio(const AnalysisState& state, const ResultColumn& column, double mean);

}  // namespace velix
