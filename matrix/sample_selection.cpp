/*
 * Reduces a sample sheet to the rows whose cells match every level list of the request, and words
 * what was dropped. Each effect is checked over the whole sheet and can only clear a row's mark,
 * so the lists combine as a logical and, whatever their order. The marked rows are then copied in
 * sheet order, and the others leave their names in the result. The text helpers build the
 * messages, both for a selection that succeeds and for one that leaves nothing.
 */
#include "matrix/sample_selection.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "core/velix_error.h"
#include "matrix/delimited_file.h"

namespace velix {
namespace {

// "--effect NAME=L1,L2" as given.
std::string option_text(const EffectRequest& effect) {
  std::string text = "--effect " + effect.column + "=";
  for (std::size_t l = 0; l < effect.levels.size(); ++l) text += (l ? "," : "") + effect.levels[l];
  return text;
}

// "Biopsy 18, missing 1", the left-out samples counted by level in the sheet's order.
std::string counts_text(const std::vector<std::pair<std::string, int>>& counts) {
  std::string text;
  for (const auto& [level, n] : counts) text += (text.empty() ? "" : ", ") + level + " " + std::to_string(n);
  return text;
}

// "; "Normal " differs from the listed "Normal" only by case or blanks" for a
// left-out level that looks like a listed one.
std::string near_levels(const std::vector<std::pair<std::string, int>>& counts,
                        const std::vector<std::string>& listed) {
  // The selection matches levels exactly, so a difference of case alone drops samples; folding
  // both names finds such pairs, as with "normal" against a listed "Normal".
  std::string text;
  for (const auto& [level, n] : counts)
    for (const std::string& kept : listed)
      if (folded_name(level) == folded_name(kept))
        text += "; " + quoted_cell(level) + " differs from the listed " + quoted_cell(kept) + " only by case or blanks";
  return text;
}

// "--effect t=a,b leaves out every sample of the sheet; its column t holds the levels ..."
std::string every_sample_left_out(const SampleSheet& sheet, const RunRequest& request) {
  // Looks for the first effect that empties the sheet by itself, so that the message can show the
  // levels its column really holds beside those asked for.
  for (const EffectRequest& effect : request.effects) {
    const int column = sheet.column(effect.column);
    if (effect.levels.empty() || column < 0) continue;
    std::set<std::string> held;
    for (const std::vector<std::string>& cells : sheet.cells)
      if (!is_missing_cell(cells[static_cast<std::size_t>(column)]))
        held.insert(cells[static_cast<std::size_t>(column)]);
    const bool alone = std::none_of(held.begin(), held.end(), [&](const std::string& level) {
      return std::find(effect.levels.begin(), effect.levels.end(), level) != effect.levels.end();
    });
    if (!alone) continue;
    std::string levels;
    for (const std::string& level : held) levels += (levels.empty() ? "" : ", ") + quoted_cell(level);
    return option_text(effect) + " leaves out every sample of the sheet; its column " + effect.column +
           " holds the levels " + levels;
  }
  // Reached when each list matches some sample but no sample matches them all, for example when
  // the only samples with a listed tissue have an unlisted stage.
  return "the level lists of --effect leave out every sample of the sheet: no sample has a listed level of each";
}

}  // namespace

std::string folded_name(const std::string& text) {
  std::string folded;
  // Blanks inside the text go too, so "Stage 1" and "stage1" fold alike. The cast to unsigned char
  // is needed because std::tolower is undefined for negative values other than EOF.
  for (char c : text)
    if (c != ' ' && c != '\t') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

SampleSheet select_samples(const SampleSheet& sheet, const RunRequest& request, std::vector<std::string>& said) {
  std::vector<bool> keep(sheet.samples.size(), true);
  for (const EffectRequest& effect : request.effects) {
    const int column = sheet.column(effect.column);
    // An empty list keeps every level, so such an effect leaves no sample out here.
    if (effect.levels.empty() || column < 0) continue;
    std::vector<std::pair<std::string, int>> counts;
    for (std::size_t r = 0; r < sheet.samples.size(); ++r) {
      const std::string& cell = sheet.cells[r][static_cast<std::size_t>(column)];
      if (std::find(effect.levels.begin(), effect.levels.end(), cell) != effect.levels.end()) continue;
      const std::string level = is_missing_cell(cell) ? "missing" : cell;
      // A linear search keeps the counts in order of first appearance, which a map sorted by name
      // would lose.
      auto at = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == level; });
      if (at == counts.end()) at = counts.insert(counts.end(), {level, 0});
      ++at->second;
      // A sample that two lists leave out is counted in both of their messages, but its name
      // enters left_out only once.
      keep[r] = false;
    }
    if (counts.empty()) continue;
    // With 18 samples of level Biopsy and 1 missing cell, total is 19 and the line reads "leaves
    // out 19 samples of the sheet (Biopsy 18, missing 1)".
    int total = 0;
    for (const auto& c : counts) total += c.second;
    said.push_back(option_text(effect) + " leaves out " + std::to_string(total) + " sample" + (total == 1 ? "" : "s") +
                   " of the sheet (" + counts_text(counts) + ")" + near_levels(counts, effect.levels));
  }
  // Copying the whole sheet carries over the file name, the header and the sample column; only the
  // three per-row vectors are emptied and refilled, in step, so that one index still means one row
  // in each.
  SampleSheet kept = sheet;
  kept.samples.clear();
  kept.lines.clear();
  kept.cells.clear();
  for (std::size_t r = 0; r < sheet.samples.size(); ++r) {
    if (!keep[r]) {
      kept.left_out.push_back(sheet.samples[r]);
      continue;
    }
    kept.samples.push_back(sheet.samples[r]);
    kept.lines.push_back(sheet.lines[r]);
    kept.cells.push_back(sheet.cells[r]);
  }
  // The lines in `said` are already added by now, so a caller that catches the error still has the
  // counts of each list.
  if (kept.samples.empty()) throw VelixError("invalid input", sheet.file, 0, every_sample_left_out(sheet, request));
  return kept;
}

}  // namespace velix
