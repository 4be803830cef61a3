// The tables of a finished run, in `tables_folder` (created when missing),
// tab-separated with one header row and one row per analysed probe:
//   NAME.tsv for every level pair of a discrete effect with output flag 1 and
//   for every covariate with output flag 1 (names: tables/table_names.h),
//   columns id, mean, sd, z, prob, ratio, listed, q, prob_ratio, ave_expr, ranked by
//   the run's sorting criterion: prob ascending, the ratio's distance from 1
//   (max(ratio, 1 / ratio)) descending, or probe order; ties by larger |z|,
//   then probe order;
//   probes.tsv: id, ave_expr, then NAME_mean, NAME_sd, NAME_prob of every result column
//   (and NAME_rhat, the R-hat of its chains, when the run had several), in
//   probe order.
// prob is the posterior probability of the other sign: the smaller of the
// averaged conditional tails below and above 0 (sampler/conditional_tails.h);
// for a residual variance column of probes.tsv the normal tail of its mean
// and SD. q is tables/q_values.h's from prob with the run's a priori null
// probability (1 when the run asks for no FDR); prob_ratio the posterior
// probability of a change beyond the ratio bound in size; listed is 1 where
// the list rule holds; ave_expr is tables/average_expression.h's.
// docs/tables.md describes every column for users.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "core/design_names.h"
#include "core/result_columns.h"

namespace velix {

// The files write_tables writes, in the order it writes them: known before
// the chain, as the names alone decide them.
std::vector<std::string> table_files(const std::vector<ResultColumn>& columns, const DesignNames& names);

// The probes a table lists: q at most q_level and, with ratio_bound, a ratio
// at least the run's ratio_lower_bound away from 1 (ratio or 1 / ratio).
struct ListRule {
  double q_level = 0.05;
  bool ratio_bound = false;
};

// The run's tail sums must have been kept (conditional_tails). Throws VelixError when a file cannot be written or the
// names do not fit the run's counts. `threads` make the rows (0: as many as
// the machine gives); the files are the same with any number.
void write_tables(const AnalysisState& state, const std::vector<ResultColumn>& columns, const DesignNames& names,
                  const std::filesystem::path& tables_folder, const ListRule& rule, int threads = 0);

}  // namespace velix
