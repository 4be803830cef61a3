// The per-probe result files read back: the overall means and SDs
// (report/overall_files.h writes them), a contrast file
// (report/contrast_files.h) and a chain's variance trace (VarianceTrace of
// sampler/posterior.h). Each malformed file throws a VelixError naming the
// file and line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "core/result_columns.h"

namespace velix {

// One contrast file: its bounds, its FDR block and its probes in file order.
struct ContrastListing {
  ResultColumn column;
  int result_column = 0;  // 1-based, as in the overall files
  std::string file;
  double upper_bound = 0.0, ratio_bound = 0.0;
  bool has_fdr = false;
  double fdr_threshold = 0.0;
  int fdr_count = 0;
  std::vector<int> listed;          // probe numbers, the run's sort order
  std::vector<std::string> ratios;  // the RATIO field of each listed row, as written
};

// OVERALL_MEANS.vlx or OVERALL_SD.vlx into `table` (probe x result column; NaN
// where the file shows asterisks), sized for the probes of `settings` once
// the file holds them all.
void read_probe_table(const std::filesystem::path& file, const AnalysisState& settings, int n_columns,
                      ProbeTable& table);

// A variance trace of `n_columns` columns: trace[column][iteration], NaN
// where the file shows asterisks.
std::vector<std::vector<double>> read_variance_trace(const std::filesystem::path& file, int n_columns);

// A contrast file of a run of `n_probes` probes; `column` and
// `result_column` are left to the caller, who knows which column it is of.
ContrastListing read_contrast_file(const std::filesystem::path& file, int n_probes);

}  // namespace velix
