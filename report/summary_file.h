// SUMMARY.vlx read back (report/summary_report.h writes it): the settings the
// run used, and what it records as text.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/analysis_state.h"

namespace velix {

// What SUMMARY.vlx records as text: shown as the run wrote it.
struct RunSummary {
  std::string start_date, start_time, end_date, end_time, cpu_seconds;
  std::string parameter_file, model_file;
  std::vector<std::string> data_files;
  std::vector<std::string> prior_texts;  // [effect - 1]: "normal, scale 1.00, df 4.00" or "flat"
  std::string sort_text;                 // "posterior probability", "ratio" or "probe number"
};

// Fills `settings` with the settings, counts and chain lengths SUMMARY.vlx
// shows, in the fields the input readers would fill (the per-probe tables stay
// empty), and `summary` with its text. A malformed file throws a VelixError
// naming the file and line.
void read_summary_file(const std::filesystem::path& file, AnalysisState& settings, RunSummary& summary);

}  // namespace velix
