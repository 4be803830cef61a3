/*
 * Rebuilds a finished run in memory from the files in its folder. The summary is read first,
 * because its counts decide which result columns exist, how large the probe tables are, and how
 * many trace columns and iterations to expect. The later readers check their files against those
 * settings, so files from different runs tend to fail instead of mixing.
 */
#include "report/run_folder.h"

#include <fstream>

#include "core/velix_error.h"
#include "report/contrast_files.h"
#include "report/vlx_lines.h"

namespace velix {
namespace {

// The lines of a text file that hold more than blanks.
std::vector<std::string> text_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  // A file that can't be opened gives an empty list, not an error.
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!trimmed(line).empty()) lines.emplace_back(trimmed(line));
  return lines;
}

// Chain 1's trace, then those of the chains beside it, as many as there are.
void read_chains(RunFolder& run, const std::filesystem::path& folder) {
  const AnalysisState& s = *run.settings;
  const int n_traced = static_cast<int>(run.traced_effects.size());
  // Both counts are widened before the addition, as each may be as large as an int can hold.
  const std::size_t iterations = static_cast<std::size_t>(s.burn_in) + static_cast<std::size_t>(s.n_sampling);
  // Ends at the first missing file after chain 1, so traces 1, 2 and 4 would load two chains.
  // Chain 1 is not tested for existence: its reader deals with a missing file.
  for (int k = 1;; ++k) {
    const auto file = folder / trace_file_name(k);
    if (k > 1 && !std::filesystem::exists(file)) return;
    run.chains.push_back(read_variance_trace(file, n_traced));
    // Without traced effects the trace has no columns, and front() on it would be undefined, so
    // the length check is passed by definition.
    const std::size_t lines = n_traced == 0 ? iterations : run.chains.back().front().size();
    if (lines != iterations)
      throw VelixError("invalid input", file.string(), 0,
                       "the trace has " + std::to_string(lines) + " lines; SUMMARY.vlx shows " +
                           std::to_string(iterations) + " iterations (burn-in plus sampling)");
  }
}

}  // namespace

RunFolder read_run_folder(const std::filesystem::path& folder) {
  RunFolder run;
  run.folder = folder;
  run.settings = std::make_unique<AnalysisState>();
  AnalysisState& s = *run.settings;
  const std::filesystem::path summary = folder / "SUMMARY.vlx";
  // With an error code, exists returns false instead of throwing, so a folder that can't be
  // examined ends in the same VelixError as one without a summary.
  std::error_code ignored;
  if (!std::filesystem::exists(summary, ignored))
    throw VelixError("cannot open", summary.string(), 0,
                     "no such file, so " + folder.string() +
                         " holds no finished run (a run writes SUMMARY.vlx last): name the folder of one");
  read_summary_file(summary, s, run.summary);
  // Needs the effect counts and levels that read_summary_file has just stored and checked.
  run.columns = result_columns(s);
  const int n_columns = static_cast<int>(run.columns.size());
  read_probe_table(folder / "OVERALL_MEANS.vlx", s, n_columns, run.means);
  read_probe_table(folder / "OVERALL_SD.vlx", s, n_columns, run.sds);

  run.traced_effects = traced_effects(s);
  read_chains(run, folder);

  // m is the 1-based column number the probe tables use. Columns that are not effect columns have
  // no contrast file, so contrasts can be shorter than columns, and result_column links the two.
  for (int m = 1; m <= n_columns; ++m) {
    const ResultColumn& column = run.columns[static_cast<std::size_t>(m - 1)];
    if (!column.is_effect_column()) continue;
    run.contrasts.push_back(read_contrast_file(folder / contrast_file_name(column), s.n_probes));
    run.contrasts.back().column = column;
    run.contrasts.back().result_column = m;
  }

  // One line is not counted as a probe: four lines that aren't blank give 3.
  if (std::filesystem::exists(folder / "input" / "excluded.tsv"))
    run.probes_left_out = static_cast<int>(text_lines(folder / "input" / "excluded.tsv").size()) - 1;
  run.record = read_run_record(folder / "input" / run_record_name);
  // Kept apart from the list, so a run that recorded no warnings differs from a folder without the
  // file.
  run.kept_warnings = std::filesystem::exists(folder / "diagnostics.txt");
  if (run.kept_warnings) run.warnings = text_lines(folder / "diagnostics.txt");
  return run;
}

}  // namespace velix
