#include "matrix/sample_sheet.h"

#include <map>

#include "core/velix_error.h"
#include "matrix/delimited_file.h"

namespace velix {
namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

void check_header(const SampleSheet& sheet) {
  std::map<std::string, std::size_t> seen;
  for (std::size_t c = 0; c < sheet.columns.size(); ++c) {
    const auto [at, fresh] = seen.emplace(sheet.columns[c], c);
    if (!fresh && c > 0)
      throw VelixError("invalid input", sheet.file, 1,
                       "columns " + std::to_string(at->second + 1) + " and " + std::to_string(c + 1) +
                           " are both named " + quoted_cell(sheet.columns[c]));
  }
}

}  // namespace

int SampleSheet::column(const std::string& name) const {
  for (std::size_t c = 1; c < columns.size(); ++c)
    if (columns[c] == name) return static_cast<int>(c);
  return -1;
}

bool is_missing_cell(const std::string& cell) {
  const std::string text = lower(trim_blanks(cell));
  return text.empty() || text == "na" || text == "nan" || text == "null";
}

SampleSheet read_sample_sheet(const std::string& file) {
  SampleSheet sheet;
  sheet.file = file;
  std::map<std::string, int> line_of;
  read_delimited(file, [&](const DelimitedRow& row) {
    if (sheet.columns.empty()) {
      for (const std::string& cell : row.cells) sheet.columns.push_back(trim_blanks(cell));
      return;
    }
    if (row.cells.size() != sheet.columns.size())
      throw VelixError("invalid input", file, row.line,
                       "the row holds " + std::to_string(row.cells.size()) + " cells; the header holds " +
                           std::to_string(sheet.columns.size()));
    const std::string name = trim_blanks(row.cells[0]);
    if (name.empty()) throw VelixError("invalid input", file, row.line, "column 1: the sample has no name");
    const auto [at, fresh] = line_of.emplace(name, row.line);
    if (!fresh)
      throw VelixError("invalid input", file, row.line,
                       "column 1: the sample " + quoted_cell(name) + " is listed twice, on lines " +
                           std::to_string(at->second) + " and " + std::to_string(row.line));
    sheet.samples.push_back(name);
    sheet.lines.push_back(row.line);
    std::vector<std::string> cells;
    for (const std::string& cell : row.cells) cells.push_back(trim_blanks(cell));
    sheet.cells.push_back(std::move(cells));
  });
  if (sheet.columns.empty()) throw VelixError("invalid input", file, 0, "the file is empty; it needs a header row");
  if (sheet.samples.empty()) throw VelixError("invalid input", file, 0, "the file lists no sample below its header");
  check_header(sheet);
  return sheet;
}

}  // namespace velix
