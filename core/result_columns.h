// The result columns: the per-probe quantities whose posteriors are
// summarised, in the one order shared by the accumulators, the overall result
// files and the contrast files. For each effect with output flag 1: its single
// level, its level differences (1,2), (1,3), ..., (L-1,L) or its coefficient;
// then every residual variance; then every difference of two of them.
#pragma once

#include <string>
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

// The first solution column (1-based) of effect k: a discrete effect's
// levels take one column each from there on, a covariate one column after
// every level's.
int first_solution_column(const AnalysisState& state, int k);

// Number of effects whose variance component is drawn: all effects under
// normal priors of the covariates, the discrete ones otherwise.
int n_variance_components(const AnalysisState& state);

// The effects whose variance component VARIANCES.vlx traces, in its column
// order: those drawn whose output flag is 1.
std::vector<int> traced_effects(const AnalysisState& state);

// The trace file of chain k (from 1): VARIANCES.vlx, then VARIANCES_chainK.vlx.
std::string trace_file_name(int k);

// The result columns of the model described by the settings.
std::vector<ResultColumn> result_columns(const AnalysisState& state);

// How many there are; safe for any counts the parameter file may give.
int count_result_columns(const AnalysisState& state);

}  // namespace velix
