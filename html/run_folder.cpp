/*
 * Reads a finished run's folder into a RunFolder, with read_run_folder setting the order.
 * SUMMARY.vlx comes first, because the probe count, chain lengths and result columns taken from it
 * decide how the later files are read and checked. The overall tables, traces and contrast lists
 * follow, and the warnings come last, since rechecking them needs the first chain and the traced
 * effects. Helpers find a labelled line or a fixed field in the VlxLines of a file, convert it,
 * and call fail or fail_whole when it does not fit. They rely on those calls not returning, as the
 * value is dereferenced right after.
 */
#include "html/run_folder.h"

#include <fstream>
#include <limits>

#include "core/velix_error.h"
#include "diagnostics/trace_check.h"
#include "html/vlx_lines.h"
#include "report/contrast_files.h"

namespace velix {
namespace {

// The first line after the column labels' "PROBE" line.
std::size_t first_row(const VlxLines& in) {
  // The result can equal the number of lines when the label line is the last one; callers then see
  // no rows.
  for (std::size_t i = 0; i < in.lines.size(); ++i) {
    const auto w = words(in.lines[i]);
    if (!w.empty() && w[0] == "PROBE") return i + 1;
  }
  in.fail_whole("no line of column labels (PROBE ...)");
}

double field_number(const VlxLines& in, std::size_t i, std::size_t field) {
  const auto value = vlx_number(fixed_field(in.lines[i], field));
  if (!value) in.fail(i, "field " + std::to_string(field + 1) + " is not a number");
  return *value;
}

int probe_number(const VlxLines& in, std::size_t i, int n_probes) {
  // Called only for its error: text that is no number is reported as field 1, not as a probe
  // number out of range.
  field_number(in, i, 0);
  const auto v = vlx_count(fixed_field(in.lines[i], 0), 1, n_probes);
  if (!v) in.fail(i, "the probe number is not one of the " + std::to_string(n_probes) + " probes of SUMMARY.vlx");
  return *v;
}

// A field the program may fill with asterisks: NaN for them.
double field_value(const VlxLines& in, std::size_t i, std::size_t field) {
  const auto value = vlx_value(fixed_field(in.lines[i], field));
  if (!value) in.fail(i, "field " + std::to_string(field + 1) + " is not a number");
  return *value;
}

// Gives the rest of the first line that starts with the label, or an empty string. The colon
// belongs in the label: without it, "Number of selected probes" would also match the line for the
// count under FDR.
std::string labelled_value(const VlxLines& in, std::string_view label) {
  for (const std::string& line : in.lines) {
    const std::string_view text = trimmed(line);
    if (text.substr(0, label.size()) == label) return std::string(trimmed(text.substr(label.size())));
  }
  return {};
}

double labelled_number(const VlxLines& in, std::string_view label) {
  const auto value = vlx_number(labelled_value(in, label));
  if (!value) in.fail_whole("no number after \"" + std::string(label) + "\"");
  return *value;
}

// The same for a value the program may write as asterisks: NaN for them.
double labelled_value_or_asterisks(const VlxLines& in, std::string_view label) {
  const auto value = vlx_value(labelled_value(in, label));
  if (!value) in.fail_whole("no number after \"" + std::string(label) + "\"");
  return *value;
}

int labelled_count(const VlxLines& in, std::string_view label, int high) {
  const auto value = vlx_count(labelled_value(in, label), 0, high);
  if (!value)
    in.fail_whole("the count after \"" + std::string(label) + "\" is not one from 0 to " + std::to_string(high));
  return *value;
}

// The lines of a text file that hold more than blanks.
std::vector<std::string> text_lines(const std::filesystem::path& file) {
  // A file that cannot be opened gives an empty list, not an error.
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!trimmed(line).empty()) lines.emplace_back(trimmed(line));
  return lines;
}

// VARIANCES.vlx is chain 1; VARIANCES_chain2.vlx, ... the chains beside it.
void read_chains(RunFolder& run, const std::filesystem::path& folder) {
  const AnalysisState& s = *run.settings;
  const int n_traced = static_cast<int>(run.traced_effects.size());
  const std::size_t iterations = static_cast<std::size_t>(s.burn_in) + static_cast<std::size_t>(s.n_sampling);
  // Chain 1 is read without asking whether it exists, so at least one chain is always stored. The
  // first missing number ends the loop: without chain 2, a chain 3 is not looked for.
  for (int k = 1;; ++k) {
    const auto file = folder / (k == 1 ? std::string("VARIANCES.vlx") : "VARIANCES_chain" + std::to_string(k) + ".vlx");
    if (k > 1 && !std::filesystem::exists(file)) return;
    run.chains.push_back(read_variance_trace(file, n_traced));
    // With no traced effect the chain has no columns and front() would be invalid, so the length
    // check is passed over.
    const std::size_t lines = n_traced == 0 ? iterations : run.chains.back().front().size();
    if (lines != iterations)
      throw VelixError("invalid input", file.string(), 0,
                       "the trace has " + std::to_string(lines) + " lines; SUMMARY.vlx shows " +
                           std::to_string(iterations) + " iterations (burn-in plus sampling)");
  }
}

// A folder without diagnostics.txt (the classic way in): the warnings that can
// be told from the result files, made again.
void recheck_warnings(RunFolder& run) {
  AnalysisState& s = *run.settings;
  run.warnings_rechecked = true;
  if (s.missing_mean_warning)
    run.warnings.push_back("SUMMARY.vlx: no effect accounts for the probe-specific overall mean (manual, section 8.4)");
  // Only chain 1 is rechecked; read_chains has stored it by now.
  const auto& chain = run.chains.front();
  TraceDraws draws;  // the sampling draws, one row per iteration
  draws.effects = run.traced_effects;
  // Starts after the burn-in and turns columns into rows: with burn_in 100 and two effects, values
  // begins with both effects' draws at index 100, then both at 101.
  for (std::size_t i = static_cast<std::size_t>(s.burn_in); !chain.empty() && i < chain.front().size(); ++i)
    for (const auto& column : chain) draws.values.push_back(column[i]);
  s.warnings.show_on(nullptr);
  check_variance_trace(s, draws);
  // Copied after the check, so that whatever it adds to s.warnings is included.
  run.warnings.insert(run.warnings.end(), s.warnings.all().begin(), s.warnings.all().end());
}

}  // namespace

void read_probe_table(const std::filesystem::path& file, const AnalysisState& settings, int n_columns,
                      ProbeTable& table) {
  const VlxLines in = read_vlx_lines(file);
  // i is at most the number of lines, so the unsigned subtraction below cannot wrap.
  std::size_t i = first_row(in);
  // The table is sized only once the file shows a line for every probe.
  if (in.lines.size() - i < static_cast<std::size_t>(settings.n_probes))
    in.fail_whole("the file ends after " + std::to_string(in.lines.size() - i) + " probes; SUMMARY.vlx shows " +
                  std::to_string(settings.n_probes));
  table.resize(settings.n_probes, n_columns);
  for (int p = 1; p <= settings.n_probes; ++p, ++i) {
    if (i >= in.lines.size()) in.fail(i, "the file ends before probe " + std::to_string(p));
    // Rows must run 1, 2, 3 and so on, because p is also the row written in the table.
    if (probe_number(in, i, settings.n_probes) != p) in.fail(i, "probe " + std::to_string(p) + " was expected here");
    for (int c = 1; c <= n_columns; ++c) {
      // Field 0 is the probe number, so field c holds result column c.
      const auto value = vlx_number(fixed_field(in.lines[i], static_cast<std::size_t>(c)));
      table.at(p, c) = value.value_or(std::numeric_limits<double>::quiet_NaN());  // asterisks: too wide to show
    }
  }
}

std::vector<std::vector<double>> read_variance_trace(const std::filesystem::path& file, int n_columns) {
  const VlxLines in = read_vlx_lines(file);
  std::vector<std::vector<double>> columns(static_cast<std::size_t>(n_columns));
  for (auto& column : columns) column.reserve(in.lines.size());
  for (std::size_t i = 0; i < in.lines.size(); ++i)
    for (int c = 0; c < n_columns; ++c)
      columns[static_cast<std::size_t>(c)].push_back(field_value(in, i, static_cast<std::size_t>(c)));
  return columns;
}

// Leaves column and result_column at their defaults for read_run_folder to fill, as the file alone
// is not asked which result column it belongs to.
ContrastListing read_contrast_file(const std::filesystem::path& file, int n_probes) {
  const VlxLines in = read_vlx_lines(file);
  ContrastListing listing;
  listing.file = file.filename().string();
  listing.upper_bound = labelled_number(in, "Upper bound for posterior probability:");
  listing.ratio_bound = labelled_value_or_asterisks(in, "Lower bound for ratio:");
  const int count = labelled_count(in, "Number of selected probes:", n_probes);
  // The FDR block is optional: a missing or empty threshold line means there is none, and then its
  // count is not required either.
  listing.has_fdr = !labelled_value(in, "FDR threshold for posterior probability:").empty();
  if (listing.has_fdr) {
    listing.fdr_threshold = labelled_value_or_asterisks(in, "FDR threshold for posterior probability:");
    listing.fdr_count = labelled_count(in, "Number of selected probes under FDR:", n_probes);
  }
  // listed and ratios grow together, so the same index in both means the same row.
  for (std::size_t i = first_row(in); i < in.lines.size(); ++i) {
    listing.listed.push_back(probe_number(in, i, n_probes));
    listing.ratios.emplace_back(fixed_field(in.lines[i], 3));
  }
  // Catches a list cut short: a header count of 12 with 11 rows throws.
  if (listing.listed.size() != static_cast<std::size_t>(count))
    in.fail_whole("the file lists " + std::to_string(listing.listed.size()) + " probes, its header says " +
                  labelled_value(in, "Number of selected probes:"));
  return listing;
}

RunFolder read_run_folder(const std::filesystem::path& folder) {
  RunFolder run;
  run.folder = folder;
  run.settings = std::make_unique<AnalysisState>();
  AnalysisState& s = *run.settings;
  const std::filesystem::path summary = folder / "SUMMARY.vlx";
  // With an error code, exists does not throw, so a path that cannot be examined also ends in the
  // message below.
  std::error_code ignored;
  if (!std::filesystem::exists(summary, ignored))
    throw VelixError("cannot open", summary.string(), 0,
                     "no such file, so " + folder.string() +
                         " holds no finished run (a run writes SUMMARY.vlx last): name the folder of one");
  read_summary_file(summary, s, run.summary);
  run.columns = result_columns(s);
  const int n_columns = static_cast<int>(run.columns.size());
  read_probe_table(folder / "OVERALL_MEANS.vlx", s, n_columns, run.means);
  read_probe_table(folder / "OVERALL_SD.vlx", s, n_columns, run.sds);

  run.traced_effects = traced_effects(s);
  read_chains(run, folder);

  for (int m = 1; m <= n_columns; ++m) {
    const ResultColumn& column = run.columns[static_cast<std::size_t>(m - 1)];
    if (!column.is_effect_column()) continue;
    run.contrasts.push_back(read_contrast_file(folder / contrast_file_name(column), s.n_probes));
    // Set after the push, since the listing comes back without them. m counts from 1, as in the
    // overall tables.
    run.contrasts.back().column = column;
    run.contrasts.back().result_column = m;
  }

  // The header line is taken off: four lines mean three probes left out, and a header alone means
  // 0.
  if (std::filesystem::exists(folder / "input" / "excluded.tsv"))
    run.probes_left_out = static_cast<int>(text_lines(folder / "input" / "excluded.tsv").size()) - 1;
  run.record = read_run_record(folder / "input" / run_record_name);
  if (std::filesystem::exists(folder / "diagnostics.txt"))
    run.warnings = text_lines(folder / "diagnostics.txt");
  else
    recheck_warnings(run);
  return run;
}

}  // namespace velix
