/*
 * Looks through a design that has been read for settings that would make its results misleading,
 * and words a warning for what it finds. check_design runs six checks that share nothing but the
 * state, which they leave unchanged, and the log they add to. Four of them phrase their warnings
 * in two ways: by columns and options where the names come from a sheet, else by input files and
 * their lines. Levels, arrays, groups and effects count from 1, so entry 0 of the count tables is
 * skipped.
 */
#include "input/design_checks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "core/held_prior.h"
#include "core/quoted_text.h"
#include "input/design_counts.h"
#include "input/list_reader.h"

namespace velix {
namespace {

std::string number_text(double v, const char* format = "%.4g") {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// Edit distance with transpositions (optimal string alignment).
std::size_t spelling_distance(const std::string& a, const std::string& b) {
  // d[i][j] is the cost of turning the first i letters of a into the first j of b; column 0 is
  // pure deletion and row 0 pure insertion.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      // Two neighbouring letters in swapped order cost 1 instead of 2, so nromal is at distance 1
      // from normal.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

void check_levels_used(const AnalysisState& s, WarningLog& warnings) {
  for (int d = 1; d <= s.n_discrete; ++d) {
    const std::vector<int> counts = arrays_per_level(s, d);
    for (int level = 1; level <= s.effect_levels[d]; ++level)
      if (counts[static_cast<std::size_t>(level)] == 0)
        warnings.add(s.names.input_place(s.effect_place[d]) + ": level " + s.names.level(d, level) + " of effect " +
                     s.names.effect(d) + " has no array in " + s.names.input_file(trimmed_name(s.model_file_name)) +
                     ": its values come from the prior alone and its contrasts mean nothing (check the codes of "
                     "effect " +
                     s.names.effect(d) + " in the model file, or its number of levels)");
  }
}

void check_prior_word(const AnalysisState& s, WarningLog& warnings) {
  // Nothing is said without covariates, with a normal prior in force, or for a word unlike normal;
  // what is left is a probable misspelling that was read as flat.
  if (s.n_continuous == 0 || s.continuous_prior_normal || !looks_like_normal(s.continuous_prior_word)) return;
  std::string word = s.continuous_prior_word;
  word.erase(word.find_last_not_of(' ') + 1);
  warnings.add(s.names.input_place(s.prior_word_place) + ": the prior keyword " + quoted_input(word) +
               " is not exactly Normal and is taken as flat: the covariates get flat priors (write Normal, "
               "alone at the start of the line, for normal priors)");
}

// Takes the upper of the two middle values when the count is even: of 1, 2, 3 and 4 it returns 3.
// It reorders the vector it is given and needs at least one value.
double median_of(std::vector<double>& values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

void check_log_scale(const AnalysisState& s, WarningLog& warnings) {
  // Without probes the column would be empty and have no median.
  if (s.n_probes == 0) return;
  std::vector<double> column(static_cast<std::size_t>(s.n_probes));
  int first = 1;
  // The step adds the arrays of file f before f moves on, so `first` is the matrix column where
  // the next file starts; the other order would add the wrong file's count.
  for (int f = 1; f <= s.n_data_files; first += s.arrays_in_file[f], ++f) {
    int high = 0;
    double largest = 0.0;
    for (int a = first; a < first + s.arrays_in_file[f]; ++a) {
      // The copy is needed because median_of reorders its input and the matrix must stay as it is.
      std::copy(s.expr.column(a), s.expr.column(a) + s.n_probes, column.begin());
      const double median = median_of(column);
      if (median > UNLOGGED_MEDIAN) ++high, largest = std::max(largest, median);
    }
    if (high > 0 && s.names.from_sheet())
      warnings.add(s.names.matrix_file + ": " + std::to_string(high) + " of its " +
                   std::to_string(s.arrays_in_file[f]) +
                   " samples of the analysis have a median value above 20 (up to " + number_text(largest) +
                   "): the values look unlogged; the model is for log2 expression values: add --log2");
    else if (high > 0)
      warnings.add(s.names.input_file(trimmed_name(s.data_file_name[f])) + ": " + std::to_string(high) + " of its " +
                   std::to_string(s.arrays_in_file[f]) + " arrays have a median value above 20 (up to " +
                   number_text(largest) +
                   "): the values look unlogged; the model is for log2 expression values, so take log2 of them");
  }
}

// What a residual group too small to trust means, as measured.
constexpr const char* small_group_effect =
    "the residual variances come out too large (median 5.7 to 9.4 times the truth with 4 arrays, 1.8 to 2.3 with 8: "
    "share/doc/velix/validation.md, section 3)";

// A `velix run`: a group of the --groups column, or its one group of all arrays.
void check_sheet_group_sizes(const AnalysisState& s, WarningLog& warnings, const std::vector<int>& counts) {
  // The figures were measured under the flat prior; a prior shared by the
  // probes gives a small group's variances the other probes' strength.
  if (s.names.groups_column.empty()) {
    // With no groups column all arrays form residual group 1, so its prior alone decides, and the
    // total number of arrays is the group's size.
    if (s.n_arrays < MIN_GROUP_ARRAYS && s.residual_prior[1].flat)
      warnings.add(s.names.matrix_file + ": the analysis has " + std::to_string(s.n_arrays) +
                   " arrays, one residual group; with fewer than 8 " + small_group_effect +
                   ", so the probabilities understate the differences: more arrays help, where there are any");
    return;
  }
  for (int g = 1; g <= s.n_residual_groups; ++g) {
    const int n = counts[static_cast<std::size_t>(g)];
    if (n >= MIN_GROUP_ARRAYS || !s.residual_prior[g].flat) continue;
    warnings.add(s.names.sheet_file + ", column " + s.names.groups_column + " (--groups " + s.names.groups_column +
                 "): residual group " + s.names.group(g) + " has " + std::to_string(n) +
                 " arrays; with fewer than 8 per group " + small_group_effect + "; leave out --groups for one group " +
                 "over all " + std::to_string(s.n_arrays) + " arrays, or have at least 8 arrays per group");
  }
}

void check_group_sizes(const AnalysisState& s, WarningLog& warnings) {
  const std::vector<int> counts = arrays_per_group(s);
  // A sheet run gets its own wording, since its groups come from an option and not from the model
  // file.
  if (s.names.from_sheet()) return check_sheet_group_sizes(s, warnings, counts);
  for (int g = 1; g <= s.n_residual_groups; ++g) {
    const int n = counts[static_cast<std::size_t>(g)];
    // A prior shared by the probes holds the variances of a small group; the flat one does not.
    if (n >= MIN_GROUP_ARRAYS || !s.residual_prior[g].flat) continue;
    warnings.add(s.names.input_file(trimmed_name(s.model_file_name)) + ": residual group " + s.names.group(g) +
                 " has " + std::to_string(n) +
                 " arrays; with fewer than 8 per group the residual variances come out too large (median 5.7 to "
                 "9.4 times the truth with 4 arrays, 1.8 to 2.3 with 8: share/doc/velix/validation.md, section 3); "
                 "use one group over all arrays, or at least 8 arrays per group");
  }
}

// The rows of effect d1's levels, each with its counts under effect d2's levels.
std::string table_text(const AnalysisState& s, const CrossTable& table, int d1) {
  // Rows are parted by bars and the columns are not named: A: 3 0 | B: 1 4 says that A has 3
  // arrays in level 1 of the other effect and none in level 2.
  std::string text;
  for (std::size_t l1 = 1; l1 < table.size(); ++l1) {
    text += (l1 > 1 ? " | " : "") + s.names.level(d1, static_cast<int>(l1)) + ":";
    for (std::size_t l2 = 1; l2 < table[l1].size(); ++l2) text += " " + std::to_string(table[l1][l2]);
  }
  return text;
}

std::string confounding_text(const AnalysisState& s, const Confounding& c) {
  const std::string inner = "effect " + s.names.effect(c.inner), outer = "effect " + s.names.effect(c.outer);
  const std::string example = "level " + s.names.level(c.inner, c.inner_level) + " of " + inner +
                              " lies wholly within level " + s.names.level(c.outer, c.outer_level) + " of " + outer;
  // A partial confounding is shown by one example level; the full one also states it for every
  // level.
  if (c.kind == Confounding::partly) return "partly confounded: " + example;
  return "fully confounded: every level of " + inner + " lies within a single level of " + outer + " (" + example + ")";
}

// "batch 1 lies wholly within cancer Cancer, batch 3 within cancer Normal":
// every level of `inner` whose arrays all lie in one level of `outer`, and
// with `both`, every level of `outer` so within `inner` (a pair of levels
// that hold the same arrays named once).
std::string levels_within(const AnalysisState& s, int inner, int outer, bool both) {
  // Pairs are kept as (inner, outer) whichever way the table is read, so that the second pass
  // recognises a pair from the first. If level 3 of `inner` and level 2 of `outer` hold the same
  // arrays, both passes form (3, 2) and the second is dropped.
  std::vector<std::pair<int, int>> named;  // (inner level, outer level)
  std::string text;
  auto take = [&](int in, int out, bool reversed) {
    const CrossTable table = cross_table(s, in, out);
    for (std::size_t l = 1; l < table.size(); ++l) {
      // `holders` counts the levels of the other effect that share arrays with level l, and
      // `holder` is the last of them. Exactly one means that l lies wholly within it; a level
      // without arrays has none and is passed over here, as check_levels_used reports it.
      int holder = 0, holders = 0;
      for (std::size_t o = 1; o < table[l].size(); ++o)
        if (table[l][o] > 0) holder = static_cast<int>(o), ++holders;
      const std::pair<int, int> pair =
          reversed ? std::pair(holder, static_cast<int>(l)) : std::pair(static_cast<int>(l), holder);
      if (holders != 1 || std::find(named.begin(), named.end(), pair) != named.end()) continue;
      named.push_back(pair);
      text += (text.empty() ? "" : ", ") + s.names.effect(in) + " " + s.names.level(in, static_cast<int>(l)) +
              (text.empty() ? " lies wholly within " : " within ") + s.names.effect(out) + " " +
              s.names.level(out, holder);
    }
  };
  take(inner, outer, false);
  if (both) take(outer, inner, true);
  return text;
}

// A `velix run`: every level that lies within one level of the other effect,
// what it means and what to do, in the sheet's names.
void check_sheet_confounding(const AnalysisState& s, WarningLog& warnings) {
  for (const auto& [d1, d2, how] : confounded_pairs(s)) {
    const std::string e1 = s.names.effect(d1), e2 = s.names.effect(d2);
    const std::string place = s.names.sheet_file + ", columns " + e1 + " and " + e2 + ": effects " + e1 + " and " + e2;
    const std::string table =
        "; arrays per level (rows: " + e1 + ", columns: " + e2 + ") " + table_text(s, cross_table(s, d1, d2), d1);
    if (how.kind == Confounding::fully) {
      // One direction is enough here, as the inner effect's levels all lie within single levels of
      // the outer one.
      const std::string inner = s.names.effect(how.inner), outer = s.names.effect(how.outer);
      warnings.add(place + " are fully confounded: every level of " + inner + " lies within a single level of " +
                   outer + " (" + levels_within(s, how.inner, how.outer, false) + "), so each difference of " + outer +
                   " is also one of " + inner + " and the model cannot tell them apart: the differences of the one " +
                   "pass to the other. Leave out --effect " + inner + " (or --effect " + outer +
                   "), or read the differences of both as one" + table);
    } else {
      // Both directions are searched, as the levels that lie within another may belong to either
      // effect.
      warnings.add(place + " are partly confounded: " + levels_within(s, d2, d1, true) +
                   ": the samples of each such level have a single level of the other effect, so within them a "
                   "difference of the one cannot be told from a difference of the other; the contrasts rest mainly on "
                   "the other samples, and how the shift of such a level is shared between the two effects is left to "
                   "their priors. Read the contrasts of both with care; where one effect is a nuisance, compare with a "
                   "run without its --effect. A design where every level of one effect meets "
                   "every level of the other avoids it" +
                   table);
    }
  }
}

void check_confounding(const AnalysisState& s, WarningLog& warnings) {
  if (s.names.from_sheet()) return check_sheet_confounding(s, warnings);
  for (const auto& [d1, d2, how] : confounded_pairs(s)) {
    const std::string e1 = s.names.effect(d1), e2 = s.names.effect(d2);
    warnings.add(s.names.input_place(s.effect_place[d1]) + " and " + std::to_string(s.effect_place[d2].line) +
                 ": effects " + e1 + " and " + e2 + " are " + confounding_text(s, how) +
                 ", so their differences cannot be told apart there; arrays per level (rows: effect " + e1 +
                 ", columns: effect " + e2 + ") " + table_text(s, cross_table(s, d1, d2), d1));
  }
}

void check_held_priors(const AnalysisState& s, WarningLog& warnings) {
  // Covariates have a prior df to judge only under the normal prior; otherwise the loop stops at
  // the discrete effects, which come first in the numbering.
  const int last = s.continuous_prior_normal ? s.n_effects : s.n_discrete;
  for (int e = 1; e <= last; ++e) {
    // The two numbers are weighed against each other in the warning: a df of 30000 against 10000
    // counted values is reported as 75% of the component.
    const double df = s.prior_df[e], counted = component_values(s, e);
    // A df below HELD_DF is not taken as an attempt to hold the component, and one that does hold
    // it needs no warning.
    if (df < HELD_DF || component_is_held(s, e)) continue;
    if (s.names.from_sheet()) {
      // Ten digits let the option be copied into the next run as printed: the default format would
      // turn 1234567 into 1.235e+06.
      const std::string option = "--prior " + s.names.effect(e) + "=" + number_text(s.prior_scale[e], "%.10g");
      warnings.add(option + "," + number_text(df, "%.10g") + ": the prior df of effect " + s.names.effect(e) +
                   " is not far above probes x levels = " + number_text(counted, "%.10g") +
                   ": the prior carries only " + number_text(100.0 * df / (df + counted), "%.0f") +
                   "% of the variance component, which drifts from its scale; to hold it, give a df of at least 10 x "
                   "probes x levels: " +
                   option + "," + number_text(HELD_DF_FACTOR * counted, "%.10g"));
      continue;
    }
    warnings.add(s.names.input_place(s.effect_place[e]) + ": the prior df " + number_text(df, "%.10g") + " of effect " +
                 s.names.effect(e) + " is not far above probes x levels = " + number_text(counted, "%.10g") +
                 ": the prior carries only " + number_text(100.0 * df / (df + counted), "%.0f") +
                 "% of the variance component, which drifts from its scale; to hold it, use a df of at least " +
                 number_text(HELD_DF_FACTOR * counted, "%.10g") + " (10 x probes x levels)");
  }
}

}  // namespace

bool looks_like_normal(const std::string& word) {
  std::string letters;
  // The cast matters: tolower is undefined for a negative char, which a byte above 127 may be.
  for (char c : word)
    if (c != ' ' && c != '\t') letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Anything that begins with normal counts, such as normal followed by other text.
  if (letters.rfind("normal", 0) == 0) return true;
  // At most two slips are allowed: nomral and norm pass at distances 1 and 2, flat does not.
  return letters.size() >= 4 && spelling_distance(letters, "normal") <= 2;
}

// Needs the model and the data already in the state, which is why read_analysis_input calls it
// last. The checks add to the log and stop nothing, and their order is the order in which warnings
// are added; `warnings` may be the log inside `s` itself.
void check_design(const AnalysisState& s, WarningLog& warnings) {
  check_levels_used(s, warnings);
  check_prior_word(s, warnings);
  check_log_scale(s, warnings);
  check_group_sizes(s, warnings);
  check_confounding(s, warnings);
  check_held_priors(s, warnings);
}

}  // namespace velix
