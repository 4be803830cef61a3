/*
 * Reads one contrast's TSV table and checks it against the run's probe list before anything uses
 * it. The header is turned into a map from name to column, which decides where each cell goes, so
 * column order is free and unknown columns are ignored. Rows keep the file's order. A missing file
 * is an ordinary outcome, whereas any malformed content throws, so a returned table is complete.
 */
#include "html/contrast_table.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "core/tsv_text.h"
#include "core/velix_error.h"

namespace velix {
namespace {

// Takes the whole cell or nothing: "1.5" is accepted, but "1.5x", an empty cell and a number
// outside the range of double are refused. "NA" succeeds as NaN, so callers must expect NaN in any
// numeric column.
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
  const std::optional<std::string> text = read_whole_file(path);
  if (!text) return std::nullopt;
  const std::string file = path.string();
  ContrastTable table;
  table.file = "tables/" + name + ".tsv";
  TsvRecords records(*text);
  std::vector<std::string> header, cells;
  if (!records.next(header)) throw VelixError("invalid input", file, 1, "the table is empty");
  std::map<std::string, std::size_t> column;
  // emplace keeps the first column when a header name is repeated.
  for (std::size_t c = 0; c < header.size(); ++c) column.emplace(header[c], c);
  for (const char* needed : {"id", "mean", "sd", "prob", "listed", "q"})
    if (!column.count(needed))
      throw VelixError("invalid input", file, 1, std::string("the header has no column ") + needed);
  table.has_prob_ratio = column.count("prob_ratio") > 0;
  table.has_ave_expr = column.count("ave_expr") > 0;
  const std::size_t id_column = column.at("id"), listed_column = column.at("listed");
  // Each number's column, and where its value goes; NaN for a column the table lacks.
  const std::pair<const char*, double ContrastTableRow::*> number_columns[] = {
      {"mean", &ContrastTableRow::mean},        {"sd", &ContrastTableRow::sd},
      {"prob", &ContrastTableRow::prob},        {"q", &ContrastTableRow::q},
      {"ratio", &ContrastTableRow::ratio},      {"prob_ratio", &ContrastTableRow::prob_ratio},
      {"ave_expr", &ContrastTableRow::ave_expr}};
  std::vector<std::pair<std::size_t, double ContrastTableRow::*>> numbers;
  // Every row starts as a copy of this one, so the NaN set here for an absent ratio, prob_ratio or
  // ave_expr reaches each row without a further check.
  ContrastTableRow blank;
  for (const auto& [column_name, member] : number_columns) {
    if (const auto at = column.find(column_name); at != column.end())
      numbers.emplace_back(at->second, member);
    else
      blank.*member = std::numeric_limits<double>::quiet_NaN();
  }

  std::unordered_map<std::string, int> probe_of;
  // Probe numbers count from 1, so the first id maps to 1; slot 0 of `seen` stays unused.
  for (std::size_t p = 0; p < names.probe_ids.size(); ++p)
    probe_of.emplace(names.probe_ids[p], static_cast<int>(p) + 1);
  std::vector<bool> seen(names.probe_ids.size() + 1, false);
  table.rows.reserve(names.probe_ids.size());
  while (records.next(cells)) {
    // This always throws, so the lines after a failed check can rely on it having passed, as
    // `found->second` does below.
    const auto fail = [&](const std::string& what) { throw VelixError("invalid input", file, records.line(), what); };
    if (cells.size() != header.size())
      fail("the row holds " + std::to_string(cells.size()) + " cells; the header holds " +
           std::to_string(header.size()));
    ContrastTableRow row = blank;
    const std::string& id = cells[id_column];
    const auto found = probe_of.find(id);
    if (found == probe_of.end()) fail("the probe " + id + " is not one of the run's probes");
    row.probe = found->second;
    if (seen[static_cast<std::size_t>(row.probe)]) fail("the probe " + id + " comes twice");
    seen[static_cast<std::size_t>(row.probe)] = true;
    for (const auto& [at, member] : numbers)
      if (!read_number(cells[at], row.*member))
        fail("column " + header[at] + ": \"" + cells[at] + "\" is not a number");
    const std::string& listed = cells[listed_column];
    if (listed != "0" && listed != "1") fail("column listed: \"" + listed + "\" is neither 0 nor 1");
    row.listed = listed == "1";
    table.rows.push_back(row);
  }
  // Each row so far names a known probe and none repeats, so equal counts mean that every probe is
  // present exactly once. view_contrast depends on this: it fills its per-probe vectors only from
  // these rows.
  if (table.rows.size() != names.probe_ids.size())
    throw VelixError("invalid input", file, 0,
                     "the table has " + std::to_string(table.rows.size()) + " rows; the run has " +
                         std::to_string(names.probe_ids.size()) + " probes");
  return table;
}

}  // namespace velix
