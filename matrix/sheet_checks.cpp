/*
 * Looks for designs that can be fitted but may not mean what the user intended, and adds warnings
 * without changing the design or stopping the run. check_sheet_design runs the checks in a fixed
 * order: level spellings of the effects, spellings of the residual groups if a group column was
 * asked for, covariates that look like codes, and last the lack of replicates. The checks share no
 * state but the warning log, so each can be changed alone. Entry 0 of design.discrete is left out
 * of the spelling check and of the replicate comparison, where it serves only to count the arrays.
 */
#include "matrix/sheet_checks.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "matrix/delimited_file.h"
#include "matrix/sample_selection.h"

namespace velix {
namespace {

std::string place(const SampleSheet& sheet, const std::string& column, const std::string& option) {
  return sheet.file + ", column " + column + " (" + option + " " + column + ")";
}

void check_level_spellings(const std::string& where, const std::vector<std::string>& levels, WarningLog& warnings) {
  // Levels with the same folded name land in one entry. The map is ordered, so the warnings come
  // sorted by folded name, whatever the order of the levels.
  std::map<std::string, std::vector<std::string>> by_folded;
  for (const std::string& level : levels) by_folded[folded_name(level)].push_back(level);
  for (const auto& [folded, spellings] : by_folded) {
    if (spellings.size() < 2) continue;
    std::string names;
    // Joins the names as "x and y" for two and "x, y and z" for three.
    for (std::size_t i = 0; i < spellings.size(); ++i)
      names += (i == 0 ? "" : i + 1 == spellings.size() ? " and " : ", ") + quoted_cell(spellings[i]);
    warnings.add(where + ": the levels " + names + " differ only by case or blanks and are fitted as " +
                 std::to_string(spellings.size()) + " levels; if they are one, write them alike in the sheet");
  }
}

void check_codes(const SampleSheet& sheet, const Covariate& c, WarningLog& warnings) {
  // The set drops repeats and sorts, so the limit applies to distinct values and the message lists
  // them ascending. Values 1, 2, 3 on many arrays give a warning; 1, 2.5 or six different whole
  // numbers do not.
  std::set<double> values(c.values.begin(), c.values.end());
  const bool whole = std::all_of(values.begin(), values.end(), [](double v) { return v == std::trunc(v); });
  if (!whole || values.size() > static_cast<std::size_t>(MAX_CODE_VALUES)) return;
  std::string list;
  for (double v : values) list += (list.empty() ? "" : ", ") + std::to_string(static_cast<long long>(v));
  warnings.add(place(sheet, c.name, "--covariate") + ": its values are the " + std::to_string(values.size()) +
               " whole numbers " + list + ", fitted as a straight line in " + c.name +
               ": each step of 1 is taken to shift expression alike. If they are codes of groups (batches, "
               "sites), fit them as levels: --effect " +
               c.name + " instead of --covariate " + c.name);
}

// No two arrays with the same levels of every effect: the residual rests on
// the effects adding up exactly.
void check_replicates(const ExperimentDesign& design, const SampleSheet& sheet, WarningLog& warnings) {
  // With only entry 0 present there is no effect whose levels could be compared.
  if (design.discrete.size() < 2) return;
  std::map<std::vector<int>, int> arrays_of;
  const std::size_t arrays = design.discrete[0].codes.size();
  int largest = 0;
  for (std::size_t a = 0; a < arrays; ++a) {
    std::vector<int> levels;
    for (std::size_t e = 1; e < design.discrete.size(); ++e) levels.push_back(design.discrete[e].codes[a]);
    // Counts the arrays for each combination of levels. One combination seen twice is enough to
    // make largest 2 and end the check without a warning.
    largest = std::max(largest, ++arrays_of[levels]);
  }
  if (largest > 1) return;
  // One for the overall level, one per covariate, and for each effect its levels less one. Effects
  // of 3 and 4 levels without covariates fit 1 + 2 + 3 = 6, so 12 arrays leave 6 degrees of
  // freedom.
  long fitted = 1 + static_cast<long>(design.covariates.size());
  std::string names;
  for (std::size_t e = 1; e < design.discrete.size(); ++e) {
    fitted += static_cast<long>(design.discrete[e].levels.size()) - 1;
    names += (e == 1 ? "" : e + 1 == design.discrete.size() ? " and " : ", ") + design.discrete[e].name;
  }
  // Signed, because more can be fitted than there are arrays. The message then shows 0 and takes
  // the ending about the priors.
  const long left = static_cast<long>(arrays) - fitted;
  warnings.add(sheet.file + ": no two samples of the analysis share their levels of " + names +
               ": the design has no replicates. Its " + std::to_string(arrays) + " arrays less the " +
               std::to_string(fitted) + " levels and covariates fitted leave " + std::to_string(std::max(left, 0L)) +
               " degrees of freedom for each probe's residual variance" +
               (left > 0 ? ", which rests on the effects adding up exactly (no interaction); read the probabilities "
                           "with care, and add replicates where you can"
                         : ": the residual variance and every probability come from the priors alone; leave out an "
                           "effect, or add replicates"));
}

}  // namespace

void check_sheet_design(const ExperimentDesign& design, const SampleSheet& sheet, const RunRequest& request,
                        WarningLog& warnings) {
  for (std::size_t e = 1; e < design.discrete.size(); ++e)
    check_level_spellings(place(sheet, design.discrete[e].name, "--effect"), design.discrete[e].levels, warnings);
  if (!request.groups.empty())
    check_level_spellings(place(sheet, request.groups, "--groups"), design.group_names, warnings);
  for (const Covariate& c : design.covariates) check_codes(sheet, c, warnings);
  check_replicates(design, sheet, warnings);
}

}  // namespace velix
