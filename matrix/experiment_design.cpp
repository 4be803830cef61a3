/*
 * Turns the run's options, the sample sheet and the matrix into an ExperimentDesign, or throws a
 * VelixError at the first fault found. build_design drives it: the option names are checked
 * against each other, then SheetColumn reads the cells of a named column array by array, and
 * factor_levels turns them into levels and codes that count from 1, for effects and residual
 * groups alike. Covariates are read as numbers instead. Given priors and nuisance marks are laid
 * over the finished effects, and the sizes of the model are checked last against the program's
 * limits.
 */
#include "matrix/experiment_design.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "core/analysis_state.h"
#include "core/result_columns.h"
#include "core/velix_error.h"
#include "matrix/delimited_file.h"

namespace velix {
namespace {

// "a", "b", "c"
template <typename Names>
std::string quoted_list(Names first, Names last) {
  std::string list;
  for (auto name = first; name != last; ++name) list += (name == first ? "" : ", ") + quoted_cell(*name);
  return list;
}

// The sheet's cells of one column, one per array, with where each was read.
class SheetColumn {
 public:
  SheetColumn(const SampleSheet& sheet, const ExpressionMatrix& matrix, const std::string& name,
              const std::string& option)
      : sheet_(sheet), matrix_(matrix), name_(name) {
    // The index is negative for a name the sheet does not have. The message then lists the other
    // columns, without the one that holds the sample names.
    column_ = sheet.column(name);
    if (column_ >= 0) return;
    std::vector<std::string> others = sheet.columns;
    others.erase(others.begin() + sheet.sample_column);
    const std::string names = quoted_list(others.begin(), others.end());
    throw VelixError("invalid input", sheet.file, 1,
                     "the header has no column " + quoted_cell(name) + " (named by " + option + "); its columns " +
                         (sheet.sample_column == 0 ? "after the first" : "besides the sample names") + " are " +
                         (names.empty() ? "none" : names));
  }
  // Arrays are numbered in the matrix's order, which need not be the sheet's: sheet_rows maps
  // them, so with sheet_rows[0] = 5 array 0 reads the sheet's cells[5]. Samples of the sheet that
  // no array maps to are never read here.
  const std::string& cell(int array) const { return sheet_.cells[row(array)][column_]; }
  [[noreturn]] void fail(int array, const std::string& what) const {
    throw VelixError("invalid input", sheet_.file, sheet_.lines[row(array)],
                     "column " + std::to_string(column_ + 1) + " (" + name_ + "), sample " +
                         quoted_cell(matrix_.array_samples[array]) + ": " + what);
  }
  [[noreturn]] void fail_column(const std::string& what) const {
    throw VelixError("invalid input", sheet_.file, 1,
                     "column " + std::to_string(column_ + 1) + " (" + name_ + "): " + what);
  }
  // "; the column's levels are "a", "b"" over every sample of the sheet.
  std::string levels_text() const {
    // Taken from the whole sheet, so it also shows levels whose samples are not in the analysis,
    // which helps where a named level has none.
    std::set<std::string> levels;
    for (const std::vector<std::string>& cells : sheet_.cells)
      if (!is_missing_cell(cells[column_])) levels.insert(cells[column_]);
    return "; the column's levels are " + quoted_list(levels.begin(), levels.end());
  }
  // The cell of `array`, which must not be missing.
  const std::string& value(int array) const {
    if (is_missing_cell(cell(array))) fail(array, "the value is missing");
    return cell(array);
  }

 private:
  std::size_t row(int array) const { return static_cast<std::size_t>(matrix_.sheet_rows[array]); }
  const SampleSheet& sheet_;
  const ExpressionMatrix& matrix_;
  std::string name_;
  int column_ = -1;
};

// The levels of a factor column and the level of every array.
std::pair<std::vector<std::string>, std::vector<int>> factor_levels(const SheetColumn& column, int arrays,
                                                                    std::vector<std::string> order,
                                                                    const std::string& option) {
  // Without a given order the levels are those the arrays show, sorted as text, so "10" comes
  // before "2"; a given order is kept. Codes count from 1 in that order.
  const bool given = !order.empty();
  if (!given) {
    std::set<std::string> seen;
    for (int a = 0; a < arrays; ++a) seen.insert(column.value(a));
    order.assign(seen.begin(), seen.end());
  }
  std::map<std::string, int> code;
  // The code is worked out before the insertion, so the levels ctl and trt get 1 and 2. emplace
  // leaves a level already there alone and says so, which finds a repeat.
  for (const std::string& level : order)
    if (!code.emplace(level, static_cast<int>(code.size()) + 1).second)
      throw VelixError("invalid option", "", 0, option + " names the level " + quoted_cell(level) + " twice");
  std::vector<int> codes(static_cast<std::size_t>(arrays));
  std::vector<int> count(order.size() + 1);
  for (int a = 0; a < arrays; ++a) {
    const auto found = code.find(column.value(a));
    if (found == code.end())
      column.fail(a, "the level " + quoted_cell(column.cell(a)) + " is not among those " + option +
                         " gives: " + quoted_list(order.begin(), order.end()));
    codes[static_cast<std::size_t>(a)] = found->second;
    ++count[static_cast<std::size_t>(found->second)];
  }
  // Can fail only for a given order, since levels found from the arrays have a sample each: with
  // a, b, c given and arrays of a and b alone, c is refused, as it would have no data.
  for (std::size_t l = 1; l < count.size(); ++l)
    if (count[l] == 0)
      column.fail_column("the level " + quoted_cell(order[l - 1]) + " has no sample of the analysis" +
                         column.levels_text());
  return {order, codes};
}

bool is_nuisance(const RunRequest& request, const std::string& name) {
  return std::find(request.nuisance.begin(), request.nuisance.end(), name) != request.nuisance.end();
}

DiscreteEffect discrete_effect(const EffectRequest& request, const SampleSheet& sheet, const ExpressionMatrix& matrix) {
  const std::string option = request.option + " " + request.column;
  const SheetColumn column(sheet, matrix, request.column, option);
  auto [levels, codes] = factor_levels(column, matrix.n_arrays(), request.levels, option);
  if (levels.size() == 1)
    column.fail_column("every sample of the analysis has the level " + quoted_cell(levels[0]) +
                       "; an effect needs two levels or more");
  // Counted before the levels are moved into the result. Two levels on 8 arrays give a prior scale
  // of 8 x 2 / 8 = 2.
  const int n = static_cast<int>(levels.size());
  const Prior prior = default_effect_prior(matrix.n_probes(), n, matrix.n_arrays());
  return {request.column, std::move(levels), std::move(codes), prior};
}

Covariate covariate(const std::string& name, const SampleSheet& sheet, const ExpressionMatrix& matrix) {
  const SheetColumn column(sheet, matrix, name, "--covariate " + name);
  Covariate c{name, {}, default_covariate_prior(matrix.n_probes())};
  int non_zero = 0;
  for (int a = 0; a < matrix.n_arrays(); ++a) {
    double value = 0.0;
    if (!parse_number_cell(column.value(a), value)) column.fail(a, quoted_cell(column.cell(a)) + " is not a number");
    if (std::fabs(value) > MAX_VALUE_SIZE)
      column.fail(a, quoted_cell(column.cell(a)) +
                         " is above 1e150 in size; such values cannot be held (their squares overflow)");
    c.values.push_back(value);
    non_zero += value != 0.0;
  }
  // The values 0, 0, 5 are refused and 0, 1, 5 taken: with a single non-zero value the covariate
  // would rest on that one sample.
  if (non_zero < 2) column.fail_column("fewer than two samples have a value other than 0; a covariate needs two");
  // The search is for two neighbours that differ; none are found just when the values are all the
  // same. The test above has made sure that there is an array 0 for the message.
  if (std::adjacent_find(c.values.begin(), c.values.end(), std::not_equal_to<>()) == c.values.end())
    column.fail_column("every sample has the value " + column.cell(0) + "; a covariate must vary");
  return c;
}

void residual_groups(ExperimentDesign& design, const RunRequest& request, const SampleSheet& sheet,
                     const ExpressionMatrix& matrix) {
  // Without --groups the arrays form one residual group, coded 1 as factor_levels would code it.
  if (request.groups.empty()) {
    if (matrix.n_arrays() < 3)
      throw VelixError("invalid input", sheet.file, 0,
                       "the analysis has " + std::to_string(matrix.n_arrays()) +
                           " sample(s), those of the sheet in the matrix; a residual variance needs at least three");
    design.group_names = {"all"};
    design.groups.assign(static_cast<std::size_t>(matrix.n_arrays()), 1);
    return;
  }
  const std::string option = "--groups " + request.groups;
  const SheetColumn column(sheet, matrix, request.groups, option);
  // The empty order sorts the groups by name; the group at index g of group_names has code g + 1
  // in groups, which the count below relies on.
  std::tie(design.group_names, design.groups) = factor_levels(column, matrix.n_arrays(), {}, option);
  if (design.group_names.size() > MAX_RESIDUAL_GROUPS)
    column.fail_column(std::to_string(design.group_names.size()) + " residual groups; the program takes at most " +
                       std::to_string(MAX_RESIDUAL_GROUPS));
  for (std::size_t g = 0; g < design.group_names.size(); ++g) {
    const auto arrays = std::count(design.groups.begin(), design.groups.end(), static_cast<int>(g) + 1);
    if (arrays < 3)
      column.fail_column("the residual group " + quoted_cell(design.group_names[g]) + " has " + std::to_string(arrays) +
                         " sample(s); a residual variance needs at least three");
  }
}

void check_names(const RunRequest& request) {
  // mean is taken from the start, as the probe mean is an effect of each run; so --prior mean
  // passes the check below and apply_priors applies it.
  std::set<std::string> names = {"mean"};
  auto take = [&](const std::string& name, const char* option) {
    if (name == "mean")
      throw VelixError("invalid option", "", 0, std::string(option) + " mean: the name mean is the probe mean's");
    // insert fails on a name already taken, whether by an effect or by a covariate: a column may
    // not be both, nor be named twice.
    if (!names.insert(name).second)
      throw VelixError("invalid option", "", 0, "the column " + quoted_cell(name) + " is named as two effects");
  };
  // These fill names, so they must come before the checks of priors and nuisance, which look names
  // up in it.
  for (const EffectRequest& effect : request.effects) take(effect.column, "--effect");
  for (const std::string& name : request.covariates) take(name, "--covariate");
  for (const auto& [name, prior] : request.priors)
    if (!names.count(name))
      throw VelixError("invalid option", "", 0,
                       "--prior " + name + ": no effect or covariate of the run is named " + quoted_cell(name));
  std::set<std::string> nuisance;
  for (const std::string& name : request.nuisance) {
    // Tested first, since mean is in names and would pass the lookup after it.
    if (name == "mean") throw VelixError("invalid option", "", 0, "--nuisance mean: the probe mean is always reported");
    if (!names.count(name))
      throw VelixError("invalid option", "", 0,
                       "--nuisance " + name + ": no effect or covariate of the run is named " + quoted_cell(name));
    if (!nuisance.insert(name).second)
      throw VelixError("invalid option", "", 0, "--nuisance " + name + " is given twice");
  }
}

// A nuisance effect is fitted as any other but has output flag 0.
void mark_nuisance(ExperimentDesign& design, const RunRequest& request) {
  for (DiscreteEffect& effect : design.discrete) effect.reported = !is_nuisance(request, effect.name);
  for (Covariate& c : design.covariates) c.reported = !is_nuisance(request, c.name);
}

void apply_priors(ExperimentDesign& design, const RunRequest& request) {
  for (DiscreteEffect& effect : design.discrete)
    if (const auto given = request.priors.find(effect.name); given != request.priors.end())
      effect.prior = given->second;
  // One switch serves the covariates together: a prior given for one makes them all normal, and
  // the others then keep their default prior.
  design.covariates_normal = !covariates_flat_by_default;
  for (Covariate& c : design.covariates)
    if (const auto given = request.priors.find(c.name); given != request.priors.end()) {
      c.prior = given->second;
      design.covariates_normal = true;
    }
}

// "; --effect age has 44 levels, all numbers: ..." for the effect of most levels.
std::string many_levels_hint(const ExperimentDesign& design) {
  // max_element gives the first of equals; an effect of two levels has nothing to merge, so no
  // hint is given below three.
  const auto most = std::max_element(
      design.discrete.begin(), design.discrete.end(),
      [](const DiscreteEffect& a, const DiscreteEffect& b) { return a.levels.size() < b.levels.size(); });
  if (most == design.discrete.end() || most->levels.size() < 3) return "";
  const bool numbers = std::all_of(most->levels.begin(), most->levels.end(), [](const std::string& level) {
    double value = 0.0;
    return parse_number_cell(level, value);
  });
  const std::string levels = std::to_string(most->levels.size()) + " levels";
  if (numbers)
    return "; --effect " + most->name + " has " + levels + ", all numbers: as --covariate " + most->name +
           " it takes one column, a trend in " + most->name;
  return "; --effect " + most->name + " has " + levels + ": merge levels, or leave it out";
}

void check_capacities(const ExperimentDesign& design) {
  auto fail = [&design](const std::string& what) {
    throw VelixError("invalid input", "", 0, what + many_levels_hint(design));
  };
  const auto state = std::make_unique<AnalysisState>();
  state->n_discrete = static_cast<int>(design.discrete.size());
  state->n_continuous = static_cast<int>(design.covariates.size());
  state->n_effects = state->n_discrete + state->n_continuous;
  // Comes before the loop, which indexes the state's per-effect arrays up to n_effects.
  if (state->n_effects > MAX_EFFECTS)
    fail("the model has " + std::to_string(state->n_effects) +
         " effects (the probe mean, the effects, the covariates); "
         "the program takes at most " +
         std::to_string(MAX_EFFECTS));
  // A covariate takes one column and a discrete effect one per level: one covariate, the probe
  // mean and an effect of 3 levels give 1 + 1 + 3 = 5.
  int columns = state->n_continuous;
  for (int e = 1; e <= state->n_effects; ++e) {
    // Effects count from 1, discrete ones first, while the design's vectors count from 0: with 2
    // discrete effects, effect 3 is covariates[3 - 2 - 1], the first.
    state->effect_output[e] = e <= state->n_discrete ? design.discrete[e - 1].reported
                                                     : design.covariates[e - state->n_discrete - 1].reported;
    state->effect_levels[e] = e <= state->n_discrete ? static_cast<int>(design.discrete[e - 1].levels.size()) : 1;
    if (e <= state->n_discrete) columns += state->effect_levels[e];
  }
  if (columns > MAX_SOLUTION_COLUMNS)
    fail("the model has " + std::to_string(columns) + " levels and covariates in all; the program takes at most " +
         std::to_string(MAX_SOLUTION_COLUMNS));
  state->n_residual_groups = static_cast<int>(design.group_names.size());
  const int results = count_result_columns(*state);
  if (results > MAX_RESULT_COLUMNS)
    fail("the model has " + std::to_string(results) +
         " result columns (pairs of levels, covariates, residual variances and their differences); "
         "the program takes at most " +
         std::to_string(MAX_RESULT_COLUMNS));
}

// A run of the probe mean alone compares nothing.
void require_an_effect(const RunRequest& request, const SampleSheet& sheet) {
  if (!request.effects.empty() || !request.covariates.empty()) return;
  std::vector<std::string> others = sheet.columns;
  others.erase(others.begin() + sheet.sample_column);
  throw VelixError("invalid option", "", 0,
                   "the run names no effect to compare: add --effect NAME for a column of levels (or --covariate "
                   "NAME for a numeric one); the columns of " +
                       sheet.file + " are " + (others.empty() ? "none" : quoted_list(others.begin(), others.end())));
}

}  // namespace

ExperimentDesign build_design(const RunRequest& request, const SampleSheet& sheet, const ExpressionMatrix& matrix) {
  require_an_effect(request, sheet);
  check_names(request);
  ExperimentDesign design;
  const std::size_t arrays = static_cast<std::size_t>(matrix.n_arrays());
  // The probe mean is a discrete effect of one level, with code 1 for each array, and goes first,
  // so check_capacities numbers it effect 1.
  design.discrete.push_back({"mean", {"all"}, std::vector<int>(arrays, 1), default_mean_prior(matrix.n_probes())});
  for (const EffectRequest& effect : request.effects) design.discrete.push_back(discrete_effect(effect, sheet, matrix));
  for (const std::string& name : request.covariates) design.covariates.push_back(covariate(name, sheet, matrix));
  residual_groups(design, request, sheet, matrix);
  // This and mark_nuisance need the effects and covariates in place, and check_capacities reads
  // the reported flags that mark_nuisance sets, so it comes last.
  apply_priors(design, request);
  mark_nuisance(design, request);
  check_capacities(design);
  return design;
}

}  // namespace velix
