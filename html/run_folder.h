// A finished run read back from its folder: SUMMARY.vlx for the settings the
// run used, the overall means and SDs of every probe, the variance trace of
// each chain, every contrast file's list, the warnings the run kept and the
// record of its command and files.
// Only the .vlx files are required; the rest is read where it is present.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "core/result_columns.h"
#include "core/run_record.h"

namespace velix {

// What SUMMARY.vlx records as text: shown as the run wrote it.
struct RunSummary {
  std::string start_date, start_time, end_date, end_time, cpu_seconds;
  std::string parameter_file, model_file;
  std::vector<std::string> data_files;
  std::vector<std::string> prior_texts;  // [effect - 1]: "normal, scale 1.00, df 4.00" or "flat"
  std::string sort_text;                 // "posterior probability", "ratio" or "probe number"
};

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

struct RunFolder {
  std::filesystem::path folder;
  // The settings, counts and chain lengths SUMMARY.vlx shows, in the fields the
  // input readers would fill (the per-probe tables stay empty).
  std::unique_ptr<AnalysisState> settings;
  RunSummary summary;
  std::vector<ResultColumn> columns;
  ProbeTable means, sds;  // probe x result column
  // The effects whose variance VARIANCES.vlx traces, in its column order, and
  // the trace of each chain: chains[k][column][iteration].
  std::vector<int> traced_effects;
  std::vector<std::vector<std::vector<double>>> chains;
  std::vector<ContrastListing> contrasts;
  // diagnostics.txt's lines; without that file, the summary's warning and the
  // checks of the variance trace made again from VARIANCES.vlx.
  std::vector<std::string> warnings;
  bool warnings_rechecked = false;
  // The probes a results folder's input/excluded.tsv lists as left out; -1
  // when there is no such file (the classic way in leaves none out).
  int probes_left_out = -1;
  // The record of a `velix run` (input/run.txt); a classic run keeps none.
  std::optional<RunRecord> record;
};

// Reads the run in `folder`; a missing or malformed .vlx file throws a
// VelixError naming the file and line.
RunFolder read_run_folder(const std::filesystem::path& folder);

// The parts of read_run_folder.
void read_summary_file(const std::filesystem::path& file, AnalysisState& settings, RunSummary& summary);
// Sizes `table` for the probes of `settings` once the file holds them all.
void read_probe_table(const std::filesystem::path& file, const AnalysisState& settings, int n_columns,
                      ProbeTable& table);
std::vector<std::vector<double>> read_variance_trace(const std::filesystem::path& file, int n_columns);
ContrastListing read_contrast_file(const std::filesystem::path& file, int n_probes);

}  // namespace velix
