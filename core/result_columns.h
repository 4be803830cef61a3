// The result columns: the per-probe quantities whose posteriors are
// summarised, in the one order shared by the accumulators, the overall result
// files and the contrast files. For each effect with output flag 1: its single
// level, its level differences (1,2), (1,3), ..., (L-1,L) or its coefficient;
// then every residual variance; then every difference of two of them.
#pragma once

#include <vector>

#include "core/analysis_state.h"

namespace velix {

enum class ColumnKind { single_level, level_pair, covariate, residual_variance, residual_pair };

struct ResultColumn {
  ColumnKind kind;
  int effect = 0;          // effect number (effect columns only)
  int first = 0;           // level within the effect, or residual group
  int second = 0;          // second level or group of a pair
  int solution_a = 0;      // solution column of the value (or of the pair's first level)
  int solution_b = 0;      // solution column of the pair's second level
  int covariate_rank = 0;  // entry of cov_sd_out for a covariate column

  bool is_effect_column() const {
    return kind == ColumnKind::single_level || kind == ColumnKind::level_pair || kind == ColumnKind::covariate;
  }
};

// The result columns of the model described by the settings.
std::vector<ResultColumn> result_columns(const AnalysisState& state);

// How many there are; safe for any counts the parameter file may give.
int count_result_columns(const AnalysisState& state);

}  // namespace velix
