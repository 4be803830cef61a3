/*
 * Reads a delimited file into a sheet whose samples, lines and cells run in parallel, one entry
 * per data row. The first row becomes the header and fixes both the row width and the column of
 * the sample names; every later row is measured against it. Faults end the reading with a
 * VelixError that gives the line where there is one. Cells are stored trimmed, which lets later
 * code compare them with levels and names exactly.
 */
#include "matrix/sample_sheet.h"

#include <map>

#include "core/velix_error.h"
#include "matrix/delimited_file.h"

namespace velix {
namespace {

// Folds only the letters A to Z, so the result does not depend on the locale.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

void check_header(const SampleSheet& sheet) {
  std::map<std::string, std::size_t> seen;
  for (std::size_t c = 0; c < sheet.columns.size(); ++c) {
    // emplace leaves an existing entry alone, so `at` holds the first column of that name; indexes
    // 0 and 2 are reported as columns 1 and 3.
    const auto [at, fresh] = seen.emplace(sheet.columns[c], c);
    if (!fresh)
      throw VelixError("invalid input", sheet.file, 1,
                       "columns " + std::to_string(at->second + 1) + " and " + std::to_string(c + 1) +
                           " are both named " + quoted_cell(sheet.columns[c]));
  }
}

// The column of the sample names: `name`'s, or the first.
int sample_column_of(const std::vector<std::string>& columns, const std::string& name, const std::string& file) {
  if (name.empty()) return 0;
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (columns[c] == name) return static_cast<int>(c);
  std::string names;
  for (const std::string& column : columns) names += (names.empty() ? "" : ", ") + quoted_cell(column);
  throw VelixError(
      "invalid input", file, 1,
      "the header has no column " + quoted_cell(name) + " (named by --sample-column); its columns are " + names);
}

}  // namespace

int SampleSheet::column(const std::string& name) const {
  // The sample names' column is passed over, so asking for it by name gives -1, as for a column
  // that does not exist.
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (static_cast<int>(c) != sample_column && columns[c] == name) return static_cast<int>(c);
  return -1;
}

std::string SampleSheet::sample_column_text() const {
  // Messages count columns from 1: index 2 with the header "id" gives "column 3 (id)", while index
  // 0 gives just "column 1".
  std::string text = "column " + std::to_string(sample_column + 1);
  if (sample_column > 0) text += " (" + columns[static_cast<std::size_t>(sample_column)] + ")";
  return text;
}

bool is_missing_cell(std::string_view cell) {
  const std::size_t first = cell.find_first_not_of(' ');
  if (first == std::string_view::npos) return true;
  // A character other than a space exists at this point, so find_last_not_of finds one too and the
  // length is at least 1; " NA " becomes "NA".
  const std::string_view text = cell.substr(first, cell.find_last_not_of(' ') - first + 1);
  if (text.size() > 4) return false;  // neither NA, NaN nor NULL
  const std::string folded = lower(std::string(text));
  return folded == "na" || folded == "nan" || folded == "null";
}

SampleSheet read_sample_sheet(const std::string& file, const std::string& sample_column) {
  SampleSheet sheet;
  sheet.file = file;
  std::map<std::string, int> line_of;
  read_delimited(file, [&](const DelimitedRow& row) {
    if (row.series_matrix)
      throw VelixError("invalid input", file, row.line,
                       "the file is a series matrix, not a sample sheet; its !Sample_ lines make one: velix sheet " +
                           file + " -o samples.tsv, then --samples samples.tsv");
    // No columns yet means that this row is the header. The return keeps it from being stored as a
    // sample as well.
    if (sheet.columns.empty()) {
      for (const std::string& cell : row.cells) sheet.columns.push_back(trim_blanks(cell));
      sheet.sample_column = sample_column_of(sheet.columns, sample_column, file);
      return;
    }
    // This must come before the sample name is taken, since a shorter row might not reach
    // sample_column.
    if (row.cells.size() != sheet.columns.size())
      throw VelixError("invalid input", file, row.line,
                       "the row holds " + std::to_string(row.cells.size()) + " cells; the header holds " +
                           std::to_string(sheet.columns.size()));
    const std::string name = trim_blanks(row.cells[static_cast<std::size_t>(sheet.sample_column)]);
    if (name.empty())
      throw VelixError("invalid input", file, row.line, sheet.sample_column_text() + ": the sample has no name");
    // Names are compared after trimming, so two that differ only in outer blanks count as
    // duplicates; the map keeps the first one's line for the message.
    const auto [at, fresh] = line_of.emplace(name, row.line);
    if (!fresh)
      throw VelixError("invalid input", file, row.line,
                       sheet.sample_column_text() + ": the sample " + quoted_cell(name) +
                           " is listed twice, on lines " + std::to_string(at->second) + " and " +
                           std::to_string(row.line));
    sheet.samples.push_back(name);
    sheet.lines.push_back(row.line);
    std::vector<std::string> cells;
    for (const std::string& cell : row.cells) cells.push_back(trim_blanks(cell));
    sheet.cells.push_back(std::move(cells));
  });
  if (sheet.columns.empty()) throw VelixError("invalid input", file, 0, "the file is empty; it needs a header row");
  if (sheet.samples.empty()) throw VelixError("invalid input", file, 0, "the file lists no sample below its header");
  // Runs after the rows are read, so a faulty row is reported ahead of a repeated column name.
  check_header(sheet);
  return sheet;
}

}  // namespace velix
