/*
 * Parses the fixed-width result files back into tables and lists, checking them against the probe
 * and column counts the caller supplies. Each reader loads the whole file as lines, finds values
 * by header label or by field position, and reports a bad one through the fail calls of VlxLines
 * with its place in the file. Fields too wide for their column were written as asterisks and come
 * back as NaN where the format allows them.
 */
#include "report/result_file_readers.h"

#include <limits>
#include <string>

#include "report/vlx_lines.h"

namespace velix {
namespace {

// The first line after the column labels' "PROBE" line.
std::size_t first_row(const VlxLines& in) {
  // Compares the whole first word, so header text above the table doesn't end the search unless
  // its first word is PROBE. The result may equal lines.size() when no row follows.
  for (std::size_t i = 0; i < in.lines.size(); ++i) {
    const auto w = words(in.lines[i]);
    if (!w.empty() && w[0] == "PROBE") return i + 1;
  }
  in.fail_whole("no line of column labels (PROBE ...)");
}

// field counts from 0, the error message from 1.
double field_number(const VlxLines& in, std::size_t i, std::size_t field) {
  const auto value = vlx_number(fixed_field(in.lines[i], field));
  if (!value) in.fail(i, "field " + std::to_string(field + 1) + " is not a number");
  return *value;
}

// The first call is made for its check alone: text that is no number gets its own message, and
// only a real number goes on to the test for 1 to n_probes.
int probe_number(const VlxLines& in, std::size_t i, int n_probes) {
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

// Takes the first line that starts with the label. An absent label and a label with nothing after
// it both give an empty string. The colon belongs in the label: it keeps "Number of selected
// probes:" from matching "Number of selected probes under FDR:".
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

// Both 0 and high are accepted, so a contrast that selects no probes is valid.
int labelled_count(const VlxLines& in, std::string_view label, int high) {
  const auto value = vlx_count(labelled_value(in, label), 0, high);
  if (!value)
    in.fail_whole("the count after \"" + std::string(label) + "\" is not one from 0 to " + std::to_string(high));
  return *value;
}

}  // namespace

void read_probe_table(const std::filesystem::path& file, const AnalysisState& settings, int n_columns,
                      ProbeTable& table) {
  const VlxLines in = read_vlx_lines(file);
  std::size_t i = first_row(in);
  // The table is sized only once the file shows a line for every probe.
  if (in.lines.size() - i < static_cast<std::size_t>(settings.n_probes))
    in.fail_whole("the file ends after " + std::to_string(in.lines.size() - i) + " probes; SUMMARY.vlx shows " +
                  std::to_string(settings.n_probes));
  table.resize(settings.n_probes, n_columns);
  // Rows must run 1, 2, 3 and so on without gaps, because p is both the expected probe number and
  // the table row. Lines after the last probe are not looked at.
  for (int p = 1; p <= settings.n_probes; ++p, ++i) {
    if (i >= in.lines.size()) in.fail(i, "the file ends before probe " + std::to_string(p));
    if (probe_number(in, i, settings.n_probes) != p) in.fail(i, "probe " + std::to_string(p) + " was expected here");
    for (int c = 1; c <= n_columns; ++c) {
      // Field 0 holds the probe number, so result column c sits in field c. Unlike field_value, a
      // field that doesn't parse gives NaN here and not an error.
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

ContrastListing read_contrast_file(const std::filesystem::path& file, int n_probes) {
  const VlxLines in = read_vlx_lines(file);
  ContrastListing listing;
  listing.file = file.filename().string();
  listing.upper_bound = labelled_number(in, "Upper bound for posterior probability:");
  listing.ratio_bound = labelled_value_or_asterisks(in, "Lower bound for ratio:");
  const int count = labelled_count(in, "Number of selected probes:", n_probes);
  // The FDR block is optional, and a value after its threshold label is what marks it as present.
  // Without one, the threshold and count keep their defaults of 0.
  listing.has_fdr = !labelled_value(in, "FDR threshold for posterior probability:").empty();
  if (listing.has_fdr) {
    listing.fdr_threshold = labelled_value_or_asterisks(in, "FDR threshold for posterior probability:");
    listing.fdr_count = labelled_count(in, "Number of selected probes under FDR:", n_probes);
  }
  // Every line after the column labels must be a probe row. listed and ratios grow together, so
  // the same index means the same row in both; the ratio stays text to keep it as written.
  for (std::size_t i = first_row(in); i < in.lines.size(); ++i) {
    listing.listed.push_back(probe_number(in, i, n_probes));
    listing.ratios.emplace_back(fixed_field(in.lines[i], 3));
  }
  // Catches a file cut off between two rows, which would otherwise look complete: a header count
  // of 12 with 9 rows fails here.
  if (listing.listed.size() != static_cast<std::size_t>(count))
    in.fail_whole("the file lists " + std::to_string(listing.listed.size()) + " probes, its header says " +
                  labelled_value(in, "Number of selected probes:"));
  return listing;
}

}  // namespace velix
