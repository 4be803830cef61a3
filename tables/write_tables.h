// The tables of a finished run, in `tables_folder` (created when missing),
// tab-separated with one header row and one row per analysed probe:
//   NAME.tsv for every level pair of a discrete effect with output flag 1 and
//   for every covariate with output flag 1 (names: tables/table_names.h),
//   columns id, mean, sd, z, prob, ratio, listed, q, ave_expr, ranked as the contrast
//   file ranks (report/contrast_files.h), ties by larger |z|, then probe order;
//   probes.tsv: id, ave_expr, then NAME_mean, NAME_sd, NAME_prob of every result column
//   (and NAME_rhat, the R-hat of its chains, when the run had several), in
//   probe order.
// prob is the posterior probability of the other sign in full double
// precision, listed is 1 where the contrast file lists the probe, q is
// tables/q_values.h's with the run's a priori null probability (1 when the
// run asks for no FDR), ave_expr is tables/average_expression.h's.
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

// Throws VelixError when a file cannot be written or the names do not fit
// the run's counts.
void write_tables(const AnalysisState& state, const std::vector<ResultColumn>& columns, const DesignNames& names,
                  const std::filesystem::path& tables_folder);

}  // namespace velix
