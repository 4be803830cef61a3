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
#include "report/result_file_readers.h"
#include "report/summary_file.h"

namespace velix {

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
  // diagnostics.txt's lines. A folder without that file (the classic way in)
  // kept no list: its warnings are the ones the result files tell again
  // (diagnostics/rechecked_warnings.h), which the reader leaves to its caller.
  std::vector<std::string> warnings;
  bool kept_warnings = false;
  // The probes a results folder's input/excluded.tsv lists as left out; -1
  // when there is no such file (the classic way in leaves none out).
  int probes_left_out = -1;
  // The record of a `velix run` (input/run.txt); a classic run keeps none.
  std::optional<RunRecord> record;
};

// Reads the run in `folder`; a missing or malformed .vlx file throws a
// VelixError naming the file and line.
RunFolder read_run_folder(const std::filesystem::path& folder);

}  // namespace velix
