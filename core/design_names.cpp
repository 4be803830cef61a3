/*
 * Builds the labels of a run: numbers first, then names read from two tab-separated files laid
 * over them where the files fit the state's counts. Reading starts from the numbered set, so each
 * list has its final size before a row is looked at, and a missing file leaves the numbers in
 * place. Writing goes the other way, building each file as one string before it is handed to an
 * output file.
 */
#include "core/design_names.h"

#include <cstdlib>
#include <optional>

#include "core/analysis_state.h"
#include "core/output_file.h"
#include "core/tsv_text.h"
#include "core/two_digits.h"
#include "core/velix_error.h"

namespace velix {
namespace {

// The rows of a tab-separated file after its header; none when it is absent.
std::vector<std::vector<std::string>> read_rows(const std::filesystem::path& file) {
  std::vector<std::vector<std::string>> rows;
  const std::optional<std::string> text = read_whole_file(file);
  if (!text) return rows;
  TsvRecords records(*text);
  std::vector<std::string> cells;
  // The header is read and dropped; a file without even that gives no rows, the same result as a
  // missing file.
  if (!records.next(cells)) return rows;
  while (records.next(cells)) rows.push_back(cells);
  return rows;
}

void write_file(ResultFolder* results, const std::filesystem::path& file, const std::string& text) {
  OutputFile out(results, file.string());
  out.text(text);
  out.close();
}

}  // namespace

DesignNames numbered_names(const AnalysisState& state) {
  DesignNames names;
  for (int probe = 1; probe <= state.n_probes; ++probe) names.probe_ids.push_back(std::to_string(probe));
  for (int effect = 1; effect <= state.n_effects; ++effect) {
    names.effect_names.push_back("EFFECT" + two_digits(effect));
    std::vector<std::string> levels;
    // Effects above n_discrete are covariates and keep an empty level list, which the reader and
    // the writer below rely on.
    if (effect <= state.n_discrete)
      for (int level = 1; level <= state.effect_levels[effect]; ++level) levels.push_back(std::to_string(level));
    names.level_names.push_back(std::move(levels));
  }
  for (int group = 1; group <= state.n_residual_groups; ++group) names.group_names.push_back(std::to_string(group));
  return names;
}

DesignNames read_design_names(const std::filesystem::path& folder, const AnalysisState& state) {
  DesignNames names = numbered_names(state);
  const auto probes = read_rows(folder / "probes.tsv");
  // A row names a probe by its position alone, the line column is not looked at, so the names are
  // used only when there are as many rows as probes.
  if (probes.size() == names.probe_ids.size())
    for (std::size_t i = 0; i < probes.size(); ++i)
      if (probes[i].size() >= 2) names.probe_ids[i] = probes[i][1];
  // levels.tsv lists the effects in order, each under its name: the k-th name
  // that appears there names the k-th effect (a covariate has one row, level 0).
  std::size_t effect = 0;
  std::string current;
  for (const auto& row : read_rows(folder / "levels.tsv")) {
    if (row.size() < 3) continue;
    if (row[0] != current) {
      // The first change of name, from the empty start value, must not count, or the first
      // effect's names would land on the second.
      if (!current.empty()) ++effect;
      current = row[0];
    }
    if (effect >= names.effect_names.size()) break;
    names.effect_names[effect] = row[0];
    auto& levels = names.level_names[effect];
    char* end = nullptr;
    const long level = std::strtol(row[1].c_str(), &end, 10);
    // The whole cell must be a number in range: with 3 levels, "3" sets levels[2], while "0", "4"
    // and "3x" are passed over. A covariate's list is empty, so its row gives only the effect's
    // name.
    if (*end == '\0' && level >= 1 && level <= static_cast<long>(levels.size())) levels[level - 1] = row[2];
  }
  return names;
}

void write_design_names(ResultFolder* results, const std::filesystem::path& folder, const DesignNames& names) {
  std::string probes = "line\tid\n";
  for (std::size_t i = 0; i < names.probe_ids.size(); ++i) {
    probes.append(std::to_string(i + 1)) += '\t';
    put_tsv_text(probes, names.probe_ids[i]);
    probes += '\n';
  }
  write_file(results, folder / "probes.tsv", probes);
  std::string levels = "effect\tlevel\tname\n";
  const auto level_row = [&](std::size_t effect, std::size_t level, std::string_view name) {
    put_tsv_text(levels, names.effect_names[effect]);
    levels.append("\t").append(std::to_string(level)) += '\t';
    put_tsv_text(levels, name);
    levels += '\n';
  };
  for (std::size_t e = 0; e < names.effect_names.size(); ++e) {
    const auto& levels_of = names.level_names[e];
    // Without this row an effect that has no levels would be absent from the file, and on reading
    // the later names would each move up one effect.
    if (levels_of.empty()) level_row(e, 0, "");
    for (std::size_t l = 0; l < levels_of.size(); ++l) level_row(e, l + 1, levels_of[l]);
  }
  write_file(results, folder / "levels.tsv", levels);
}

}  // namespace velix
