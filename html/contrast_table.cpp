#include "html/contrast_table.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <unordered_map>

#include "core/spreadsheet_text.h"
#include "core/velix_error.h"

namespace velix {
namespace {

// The cells of one line: a cell in double quotes has each inner quote doubled.
std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      cells.back() += '"';
      ++i;
    } else if (c == '"' && (quoted || cells.back().empty())) {
      quoted = !quoted;
    } else if (c == '\t' && !quoted) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

bool read_number(const std::string& cell, double& value) {
  if (cell == "NA") {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  return error == std::errc() && end == cell.data() + cell.size();
}

}  // namespace

std::optional<ContrastTable> read_contrast_table(const std::filesystem::path& folder, const std::string& name,
                                                 const DesignNames& names) {
  const std::filesystem::path path = folder / "tables" / (name + ".tsv");
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string file = path.string();
  ContrastTable table;
  table.file = "tables/" + name + ".tsv";
  std::string line;
  if (!std::getline(in, line)) throw VelixError("invalid input", file, 1, "the table is empty");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::map<std::string, std::size_t> column;
  const std::vector<std::string> header = cells_of(line);
  for (std::size_t c = 0; c < header.size(); ++c) column.emplace(header[c], c);
  for (const char* needed : {"id", "mean", "sd", "prob", "listed", "q"})
    if (!column.count(needed))
      throw VelixError("invalid input", file, 1, std::string("the header has no column ") + needed);
  table.has_prob_ratio = column.count("prob_ratio") > 0;
  table.has_ave_expr = column.count("ave_expr") > 0;

  std::unordered_map<std::string, int> probe_of;
  for (std::size_t p = 0; p < names.probe_ids.size(); ++p)
    probe_of.emplace(names.probe_ids[p], static_cast<int>(p) + 1);
  std::vector<bool> seen(names.probe_ids.size() + 1, false);
  for (int number = 2; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> cells = cells_of(line);
    const auto fail = [&](const std::string& what) { throw VelixError("invalid input", file, number, what); };
    if (cells.size() != header.size())
      fail("the row holds " + std::to_string(cells.size()) + " cells; the header holds " +
           std::to_string(header.size()));
    ContrastTableRow row;
    const std::string id(without_text_mark(cells[column.at("id")]));
    const auto found = probe_of.find(id);
    if (found == probe_of.end()) fail("the probe " + id + " is not one of the run's probes");
    row.probe = found->second;
    if (seen[static_cast<std::size_t>(row.probe)]) fail("the probe " + id + " comes twice");
    seen[static_cast<std::size_t>(row.probe)] = true;
    const auto number_in = [&](const char* name_of_column, double& value) {
      const auto at = column.find(name_of_column);
      if (at == column.end()) {
        value = std::numeric_limits<double>::quiet_NaN();
        return;
      }
      if (!read_number(cells[at->second], value))
        fail("column " + std::string(name_of_column) + ": \"" + cells[at->second] + "\" is not a number");
    };
    number_in("mean", row.mean);
    number_in("sd", row.sd);
    number_in("prob", row.prob);
    number_in("q", row.q);
    number_in("ratio", row.ratio);
    number_in("prob_ratio", row.prob_ratio);
    number_in("ave_expr", row.ave_expr);
    const std::string& listed = cells[column.at("listed")];
    if (listed != "0" && listed != "1") fail("column listed: \"" + listed + "\" is neither 0 nor 1");
    row.listed = listed == "1";
    table.rows.push_back(row);
  }
  if (in.bad()) throw VelixError("read error", file, 0, system_reason());
  if (table.rows.size() != names.probe_ids.size())
    throw VelixError("invalid input", file, 0,
                     "the table has " + std::to_string(table.rows.size()) + " rows; the run has " +
                         std::to_string(names.probe_ids.size()) + " probes");
  return table;
}

}  // namespace velix
