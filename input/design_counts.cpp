/*
 * Counts arrays per level, per residual group and per pair of discrete effects, and decides from
 * the pair tables whether the levels of one effect lie within those of another. The counts by
 * effect go through level_of, which turns the running codes of the design table into levels that
 * start at 1 for each effect. confounded_pairs puts each pair to confounding, which tests the
 * cross table by rows and, transposed, by columns.
 */
#include "input/design_counts.h"

#include "core/result_columns.h"

namespace velix {
namespace {

// The levels of the discrete effects before d, which the readers add to d's codes.
int level_offset(const AnalysisState& s, int d) { return first_solution_column(s, d) - 1; }

// Reads t[0], so the table needs at least one row; cross_table gives one even for an effect
// without levels, because of entry 0.
CrossTable transposed(const CrossTable& t) {
  CrossTable result(t[0].size(), std::vector<int>(t.size(), 0));
  for (std::size_t i = 0; i < t.size(); ++i)
    for (std::size_t j = 0; j < t[0].size(); ++j) result[j][i] = t[i][j];
  return result;
}

// The rows of `table` are the levels of effect `inner`, its columns those of
// `outer`. Notes in `first` the first level of `inner` whose arrays all lie in
// one level of `outer`; returns whether every level with arrays does.
bool every_level_lies_within(const CrossTable& table, int inner, int outer, Confounding& first) {
  bool all = true;
  for (std::size_t level = 1; level < table.size(); ++level) {
    int holder = 0, holders = 0;
    for (std::size_t other = 1; other < table[level].size(); ++other)
      if (table[level][other] > 0) holder = static_cast<int>(other), ++holders;
    // A level without arrays neither shows nor breaks the nesting. Where no level has arrays the
    // result is true with `first` still `none`, so the caller must test both.
    if (holders == 0) continue;
    if (holders > 1)
      all = false;
    else if (first.kind == Confounding::none)
      first = {Confounding::partly, inner, static_cast<int>(level), outer, holder};
  }
  return all;
}

}  // namespace

int level_of(const AnalysisState& s, int array, int d) {
  const int code = s.level_code(array, d);
  // With 3 levels in the effects before d, code 5 is level 2 of d.
  return code == 0 ? 0 : code - level_offset(s, d);
}

std::vector<int> arrays_per_level(const AnalysisState& s, int d) {
  std::vector<int> counts(static_cast<std::size_t>(s.effect_levels[d]) + 1, 0);
  for (int a = 1; a <= s.n_arrays; ++a) ++counts[static_cast<std::size_t>(level_of(s, a, d))];
  return counts;
}

std::vector<int> arrays_per_group(const AnalysisState& s) {
  std::vector<int> counts(static_cast<std::size_t>(s.n_residual_groups) + 1, 0);
  for (int a = 1; a <= s.n_arrays; ++a) ++counts[static_cast<std::size_t>(s.residual_group(a))];
  return counts;
}

CrossTable cross_table(const AnalysisState& s, int d1, int d2) {
  CrossTable table(static_cast<std::size_t>(s.effect_levels[d1]) + 1,
                   std::vector<int>(static_cast<std::size_t>(s.effect_levels[d2]) + 1, 0));
  for (int a = 1; a <= s.n_arrays; ++a) {
    const int l1 = level_of(s, a, d1), l2 = level_of(s, a, d2);
    if (l1 != 0 && l2 != 0) ++table[static_cast<std::size_t>(l1)][static_cast<std::size_t>(l2)];
  }
  return table;
}

Confounding confounding(const AnalysisState& s, int d1, int d2) {
  const CrossTable table = cross_table(s, d1, d2);
  Confounding rows, columns;
  const bool all_rows = every_level_lies_within(table, d1, d2, rows);
  const bool all_columns = every_level_lies_within(transposed(table), d2, d1, columns);
  // Full nesting either way goes before partial, and d1 within d2 before the reverse. With rows
  // {3, 0} and {2, 4}, level 1 of d1 lies within level 1 of d2, but level 2 is split, as is the
  // first column: the result is `partly`.
  if (rows.kind != Confounding::none && all_rows) return rows.kind = Confounding::fully, rows;
  if (columns.kind != Confounding::none && all_columns) return columns.kind = Confounding::fully, columns;
  return rows.kind != Confounding::none ? rows : columns;
}

std::vector<ConfoundedPair> confounded_pairs(const AnalysisState& s) {
  std::vector<ConfoundedPair> pairs;
  for (int d1 = 1; d1 <= s.n_discrete; ++d1)
    for (int d2 = d1 + 1; d2 <= s.n_discrete; ++d2) {
      // All arrays of a one-level effect share that level, so any other effect would seem nested
      // in it.
      if (s.effect_levels[d1] < 2 || s.effect_levels[d2] < 2) continue;
      const Confounding how = confounding(s, d1, d2);
      if (how.kind != Confounding::none) pairs.push_back({d1, d2, how});
    }
  return pairs;
}

}  // namespace velix
