/*
 * Reads the run's settings into the analysis state, in the fixed order in which the file lists
 * them. Each part is checked as it is read, because later parts rely on it: the data files give
 * the number of arrays, and the effects give the solution columns and, with the residual groups,
 * the result columns. Some lines are present only when an earlier answer calls for them, so a
 * change in one condition shifts the meaning of every line after it. The memory check and the
 * sizing of the tables come last, when all counts are known.
 */
#include <climits>
#include <cmath>
#include <cstdint>

#include "core/quoted_text.h"
#include "core/result_columns.h"
#include "core/table_memory.h"
#include "core/velix_error.h"
#include "input/input_checks.h"
#include "input/input_files.h"
#include "input/list_reader.h"

namespace velix {
namespace {

// Shared by the data file names and the model file name; the warning in file_name_field spells out
// the 20, so the two must change together.
constexpr std::size_t FILE_NAME_WIDTH = 20;

// Each half must be all upper or all lower case, so "FDR-bh" counts but "Fdr-BH" does not. The
// code must have at least 4 characters, or the second substr throws; the padded 6-character field
// ensures that.
bool is_fdr_request(const std::string& code) {
  std::string head = code.substr(0, 4), tail = code.substr(4, 2);
  return (head == "FDR-" || head == "fdr-") && (tail == "BH" || tail == "bh");
}

// Takes the next value of a list that the caller has already begun.
void read_output_flag(ListReader& in, AnalysisState& s, int e) {
  s.effect_output[e] = in.integer({"the output flag of effect %d", e});
  require(s.effect_output[e] == 0 || s.effect_output[e] == 1, in,
          "the output flag of effect " + std::to_string(e) + " is " + std::to_string(s.effect_output[e]) +
              "; it must be 0 (no output) or 1 (print output)");
}

void read_hyperparameter(ListReader& in, double& value, const Item& item) {
  value = in.real(item);
  // NaN and infinity are refused along with 0 and negative numbers.
  require(std::isfinite(value) && value > 0.0, in, item.text() + " must be a positive number");
}

void read_hyperparameters(ListReader& in, AnalysisState& s, int e) {
  read_hyperparameter(in, s.prior_scale[e], {"the prior scale of effect %d", e});
  read_hyperparameter(in, s.prior_df[e], {"the prior degrees of freedom of effect %d", e});
}

// A file name in its 20-character field. A name that runs past the field
// (its 20th and 21st characters are not blank) is cut, and a warning says so
// before the cut name is opened.
std::string file_name_field(ListReader& in, AnalysisState& s, const Item& item) {
  std::string field = in.text(FILE_NAME_WIDTH, item);
  // A view into the reader's buffer, so it has to be used before the next read moves the buffer
  // on.
  const std::string_view line = in.line_of_text();
  const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  // A name of exactly 20 characters followed by a blank and a comment fits and gives no warning.
  // The length test comes first because it guards the look at the 21st character.
  if (line.size() > FILE_NAME_WIDTH && !is_blank(line[FILE_NAME_WIDTH - 1]) && !is_blank(line[FILE_NAME_WIDTH])) {
    // Runs on to the end of the word, so the warning quotes the name as it was written and not
    // just the part that was kept.
    std::size_t end = FILE_NAME_WIDTH;
    while (end < line.size() && !is_blank(line[end])) ++end;
    s.warnings.add(place_text(in.file_name(), in.line()) + ": the file name " + quoted_input(line.substr(0, end)) +
                   " runs past its 20-character field and is cut to 20 characters: " + quoted_input(field) +
                   " is the name used");
  }
  return field;
}

void read_data_file_list(ListReader& in, AnalysisState& s) {
  s.n_data_files = in.integer_list({"the number of data files"});
  require_count(s.n_data_files, 0, MAX_DATA_FILES, in, "the number of data files");
  for (int f = 1; f <= s.n_data_files; ++f) {
    s.data_file_name[f] = file_name_field(in, s, {"the name of data file %d", f});
    s.arrays_in_file[f] = in.integer_list({"the number of arrays of data file %d", f});
    require_count(s.arrays_in_file[f], 0, MAX_COUNT, in, "the number of arrays of data file " + std::to_string(f));
    // Added in 64 bits so that the check sees the true total before it is narrowed to int. The sum
    // builds on s.n_arrays, which therefore has to be 0 before the first file.
    const std::int64_t arrays = static_cast<std::int64_t>(s.n_arrays) + s.arrays_in_file[f];
    require(arrays <= MAX_COUNT, in,
            "the data files hold " + std::to_string(arrays) + " arrays so far; the program counts at most " +
                std::to_string(MAX_COUNT));
    s.n_arrays = static_cast<int>(arrays);
  }
}

void read_effects(ListReader& in, AnalysisState& s) {
  s.n_discrete = in.integer_list({"the number of discrete effects"});
  require_count(s.n_discrete, 0, MAX_EFFECTS, in, "the number of discrete effects");
  // Stays true unless some discrete effect has exactly one level; a model without discrete effects
  // keeps it true as well.
  s.missing_mean_warning = true;
  for (int d = 1; d <= s.n_discrete; ++d) {
    in.begin_list({"the list of discrete effect %d", d});
    s.effect_place[d] = {in.file_name(), in.line()};
    s.effect_levels[d] = in.integer({"the number of levels of discrete effect %d", d});
    require_count(s.effect_levels[d], 0, MAX_SOLUTION_COLUMNS, in,
                  "the number of levels of discrete effect " + std::to_string(d));
    read_output_flag(in, s, d);
    read_hyperparameters(in, s, d);
    if (s.effect_levels[d] == 1) s.missing_mean_warning = false;
    s.n_levels_total += s.effect_levels[d];
  }

  s.n_continuous = in.integer_list({"the number of continuous effects"});
  // The two kinds of effect share one limit, so only what the discrete ones left over is allowed.
  require_count(s.n_continuous, 0, MAX_EFFECTS - s.n_discrete, in,
                "the number of continuous effects (with " + std::to_string(s.n_discrete) + " discrete ones)");
  // Without continuous effects the keyword line is absent, and the next line read is the number of
  // residual variances.
  if (s.n_continuous > 0) {
    s.continuous_prior_word = in.text(20, {"the prior keyword of the continuous effects"});
    s.prior_word_place = {in.file_name(), in.line()};
    // The whole padded field is compared: only "Normal", spelled this way and followed by blanks
    // to the 20th character, selects the normal prior. Any other text leaves the flag false.
    s.continuous_prior_normal = s.continuous_prior_word == "Normal              ";
  }
  s.n_effects = s.n_discrete + s.n_continuous;
  for (int e = s.n_discrete + 1; e <= s.n_effects; ++e) {
    in.begin_list({"the list of continuous effect %d", e});
    s.effect_place[e] = {in.file_name(), in.line()};
    read_output_flag(in, s, e);
    // Without the normal prior only the output flag is read, and the rest of the line is skipped
    // when the next list begins.
    if (s.continuous_prior_normal) read_hyperparameters(in, s, e);
    s.effect_levels[e] = 1;
  }
  // Each level of a discrete effect and each continuous effect takes one column: effects of 3 and
  // 2 levels plus one covariate make 6.
  s.n_solution_columns = s.n_levels_total + s.n_continuous;
  require(s.n_solution_columns <= MAX_SOLUTION_COLUMNS, in,
          "the model has " + std::to_string(s.n_solution_columns) +
              " solution columns (levels of the discrete effects plus continuous effects); the program takes at most " +
              std::to_string(MAX_SOLUTION_COLUMNS));
}

void read_selection(ListReader& in, AnalysisState& s) {
  in.begin_list({"the upper bound for posterior probability"});
  double upper_bound = in.real({"the upper bound for posterior probability"});
  // The file gives an upper bound but its complement is stored: 0.05 becomes a threshold of 0.95.
  s.prob_threshold = 1.0 - upper_bound;
  s.ratio_lower_bound = in.real({"the lower bound for ratio"});
  s.sort_criterion = in.integer({"the sorting criterion"});
  require(s.sort_criterion >= 0 && s.sort_criterion <= 2, in,
          "the sorting criterion is " + std::to_string(s.sort_criterion) +
              "; it must be 0 (probe number), 1 (posterior probability) or 2 (ratio)");

  s.fdr_code = in.text(6, {"the FDR switch"});
  s.fdr_applied = is_fdr_request(s.fdr_code);
  // This list is in the file only when the switch asks for it; otherwise the next line is the
  // burn-in count.
  if (s.fdr_applied) {
    in.begin_list({"the FDR level and the a priori probability of null differences"});
    s.fdr_alpha = in.real({"the FDR level"});
    require(s.fdr_alpha > 0.0 && s.fdr_alpha < 1.0, in, "the FDR level must lie strictly between 0 and 1");
    s.prior_null_prob = in.real({"the a priori probability of null differences"});
    require(s.prior_null_prob > 0.0 && s.prior_null_prob <= 1.0, in,
            "the a priori probability of null differences must be above 0 and at most 1");
  }
}

void read_chain_lengths(ListReader& in, AnalysisState& s) {
  s.burn_in = in.integer_list({"the number of burn-in iterations"});
  require(s.burn_in >= 0, in, "the number of burn-in iterations is negative");
  s.n_sampling = in.integer_list({"the number of sampling iterations"});
  require(s.n_sampling >= 0, in, "the number of sampling iterations is negative");
  require(s.n_sampling != 1, in,
          "one sampling iteration gives no posterior standard deviation; use 2 or more (or 0 with 0 burn-in for a dry "
          "run)");
  // Together with the tests above this leaves two cases: at least 2 sampling iterations with any
  // burn-in, or 0 of both for a dry run.
  require(
      s.n_sampling > 0 || s.burn_in == 0, in,
      "burn-in iterations without sampling iterations give no posterior summaries; use 2 or more sampling iterations");
  // The sum is taken in 64 bits because two valid int counts could overflow before the comparison.
  require(static_cast<std::int64_t>(s.burn_in) + s.n_sampling <= INT_MAX, in,
          "the chain of burn-in plus sampling iterations is too long");
}

}  // namespace

void read_parameter_file(AnalysisState& s) {
  ListReader in = ListReader::open(s.parameter_file_name, "parameter file");
  read_data_file_list(in, s);

  s.n_probes = in.integer_list({"the number of probes"});
  require_count(s.n_probes, 0, MAX_COUNT, in, "the number of probes");
  // Kept because the memory check runs after many more lines have been read, yet its message
  // should point to the line with the number of probes.
  const int probes_line = in.line();
  s.model_file_name = file_name_field(in, s, {"the model file name"});

  read_effects(in, s);

  s.n_residual_groups = in.integer_list({"the number of within-probe residual variances"});
  require_count(s.n_residual_groups, 1, MAX_RESIDUAL_GROUPS, in, "the number of within-probe residual variances");
  // Has to wait until the effects and the residual groups are read, as both contribute result
  // columns.
  int n_result_columns = count_result_columns(s);
  require(n_result_columns <= MAX_RESULT_COLUMNS, in,
          "the model has " + std::to_string(n_result_columns) +
              " result columns (effect contrasts plus residual variances and their differences); the program takes at "
              "most " +
              std::to_string(MAX_RESULT_COLUMNS));

  read_selection(in, s);
  read_chain_lengths(in, s);
  // Done before the tables are sized, so that a demand that is too large is reported with its
  // cause, the probes and arrays.
  require_table_memory(table_bytes(s, n_result_columns),
                       std::to_string(s.n_probes) + " probes on " + std::to_string(s.n_arrays) + " arrays",
                       in.file_name(), probes_line);
  size_array_tables(s);
}

}  // namespace velix
