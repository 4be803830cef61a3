#include "html/probe_rhats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/spreadsheet_text.h"

namespace velix {
namespace {

std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string> cells;
  std::istringstream in(line);
  for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
  return cells;
}

constexpr std::string_view suffix = "_rhat";

}  // namespace

ProbeRhats read_probe_rhats(const std::filesystem::path& probes_table, double alarm, std::size_t n_worst) {
  ProbeRhats result;
  std::ifstream in(probes_table);
  std::string line;
  if (!in || !std::getline(in, line)) return result;
  const std::vector<std::string> header = cells_of(line);
  std::vector<std::size_t> columns;
  for (std::size_t c = 1; c < header.size(); ++c)
    if (header[c].size() > suffix.size() && header[c].ends_with(suffix)) columns.push_back(c);
  if (columns.empty()) return result;

  std::vector<ProbeRhat> all;
  while (std::getline(in, line)) {
    const std::vector<std::string> cells = cells_of(line);
    for (std::size_t c : columns) {
      if (c >= cells.size()) continue;
      char* end = nullptr;
      const double value = std::strtod(cells[c].c_str(), &end);
      if (end == cells[c].c_str() || *end != '\0' || std::isnan(value)) continue;
      ++result.probe_columns;
      if (value > alarm) ++result.above;
      all.push_back(
          {std::string(without_text_mark(cells[0])), header[c].substr(0, header[c].size() - suffix.size()), value});
    }
  }
  const std::size_t keep = std::min(n_worst, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep), all.end(),
                    [](const ProbeRhat& a, const ProbeRhat& b) { return a.value > b.value; });
  all.resize(keep);
  result.worst = std::move(all);
  return result;
}

}  // namespace velix
