/*
 * Scans a probe table for columns ending in the suffix, counts their numeric values and those
 * above the alarm, and keeps the largest few. The header is checked first by a cheap search of its
 * line, then exactly, column by column.
 */
#include "html/probe_rhats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "core/tsv_text.h"

namespace velix {
namespace {

constexpr std::string_view suffix = "_rhat";

}  // namespace

ProbeRhats read_probe_rhats(const std::filesystem::path& probes_table, double alarm, std::size_t n_worst) {
  ProbeRhats result;
  {  // A run of one chain has no NAME_rhat column: its header says so before the whole table is read.
    std::ifstream in(probes_table);
    std::string header_line;
    if (!std::getline(in, header_line) || header_line.find(suffix) == std::string::npos) return result;
  }
  const std::optional<std::string> text = read_whole_file(probes_table);
  if (!text) return result;
  TsvRecords records(*text);
  std::vector<std::string> header, cells;
  if (!records.next(header)) return result;
  std::vector<std::size_t> columns;
  // Starts at 1 because column 0 holds the probe's ID, which is copied into the result below.
  for (std::size_t c = 1; c < header.size(); ++c)
    if (header[c].size() > suffix.size() && header[c].ends_with(suffix)) columns.push_back(c);
  if (columns.empty()) return result;

  std::vector<ProbeRhat> all;
  while (records.next(cells)) {
    for (std::size_t c : columns) {
      if (c >= cells.size()) continue;
      char* end = nullptr;
      const double value = std::strtod(cells[c].c_str(), &end);
      // Skips an empty cell or NA (nothing parsed), trailing text such as 1.2x, and a parsed nan,
      // which would break the ordering of the sort.
      if (end == cells[c].c_str() || *end != '\0' || std::isnan(value)) continue;
      ++result.probe_columns;
      if (value > alarm) ++result.above;
      all.push_back({cells[0], header[c].substr(0, header[c].size() - suffix.size()), value});
    }
  }
  // Capped at the number of values, as partial_sort needs a middle within the range.
  const std::size_t keep = std::min(n_worst, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep), all.end(),
                    [](const ProbeRhat& a, const ProbeRhat& b) { return a.value > b.value; });
  all.resize(keep);
  result.worst = std::move(all);
  return result;
}

}  // namespace velix
