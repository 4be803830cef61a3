// What the readers make of valid files: the settings, the design table with
// global level indices, the covariate summaries and the expression table.
#include "input/input_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/small_case.h"

namespace velix::testing {
namespace {

// Each test edits the lines of a SmallCase, and this helper writes them out before reading, so
// edits made after the call need another write. read_all builds on it in the order parameters,
// model, data, because the parameters give the array and probe counts. The state it returns is
// what the tests check, mostly with 1-based indices.
std::unique_ptr<AnalysisState> read_params(const SmallCase& input) {
  input.write();
  auto state = std::make_unique<AnalysisState>();
  state->parameter_file_name = "params.txt          ";
  read_parameter_file(*state);
  return state;
}

std::unique_ptr<AnalysisState> read_all(const SmallCase& input) {
  auto state = read_params(input);
  read_model_file(*state);
  read_data_files(*state);
  return state;
}

TEST(ParameterFile, SettingsAndDerivedCounts) {
  ScratchDir scratch;
  const auto s = read_params(SmallCase());
  EXPECT_EQ(s->n_data_files, 2);
  // Names come back filled with blanks to 20 characters, here 5 of name and 15 of padding.
  EXPECT_EQ(s->data_file_name[2], "b.txt               ");
  EXPECT_EQ(s->n_arrays, 8);
  EXPECT_EQ(s->n_probes, 3);
  EXPECT_EQ(s->model_file_name, "model.txt           ");
  EXPECT_EQ(s->n_effects, 3);
  EXPECT_EQ(s->n_levels_total, 3);
  // Three factor levels in all (1 + 2) plus one covariate give four solution columns.
  EXPECT_EQ(s->n_solution_columns, 4);
  EXPECT_EQ(s->effect_levels[3], 1);
  EXPECT_EQ(s->prior_scale[2], 0.5);
  EXPECT_EQ(s->prior_df[3], 4.0);
  EXPECT_TRUE(s->continuous_prior_normal);
  EXPECT_FALSE(s->missing_mean_warning);
  // EXPECT_EQ compares doubles exactly, so the expected value repeats the subtraction instead of
  // using a rounded literal.
  EXPECT_EQ(s->prob_threshold, 1.0 - 0.05);
  EXPECT_EQ(s->ratio_lower_bound, 1.5);
  EXPECT_EQ(s->sort_criterion, 1);
  EXPECT_TRUE(s->fdr_applied);
  EXPECT_EQ(s->fdr_alpha, 0.05);
  EXPECT_EQ(s->prior_null_prob, 0.9);
  EXPECT_EQ(s->burn_in, 2);
  EXPECT_EQ(s->n_sampling, 10);
}

TEST(ParameterFile, PriorKeywordMustBeExactlyNormal) {
  // Blanks or a carriage return after the word are accepted, while a leading blank, other letter
  // case or a further word makes the prior flat.
  const std::pair<const char*, bool> words[] = {
      {"Normal", true},   {"Normal   ", true},     {"Normal\r", true}, {"normal", false},
      {" Normal", false}, {"Normal prior", false}, {"NORMAL", false},
  };
  for (const auto& [word, normal] : words) {
    ScratchDir scratch;
    SmallCase input;
    input.params[11] = word;
    // Under flat priors the list holds the output flag only; the rest of its line is skipped.
    const auto s = read_params(input);
    EXPECT_EQ(s->continuous_prior_normal, normal) << word;
    EXPECT_EQ(s->effect_output[3], 1) << word;
    EXPECT_EQ(s->n_residual_groups, 2) << word;
  }
}

TEST(ParameterFile, FdrSwitchLooksAtSixCharacters) {
  // Each half of the code must be all upper or all lower case: "fdr-BH" counts, "Fdr-BH" does not.
  // Text after the sixth character is ignored.
  const std::pair<const char*, bool> switches[] = {
      {"FDR-BH", true},  {"fdr-BH", true},  {"FDR-bh", true}, {"fdr-bh", true}, {"FDR-BH and more words", true},
      {"Fdr-BH", false}, {"FDR-Bh", false}, {"FDR-B", false}, {"FDRBH", false}, {" FDR-BH", false},
  };
  for (const auto& [code, applied] : switches) {
    ScratchDir scratch;
    SmallCase input;
    input.params[15] = code;
    if (!applied) input.params.erase(input.params.begin() + 16);  // no FDR line: burn-in follows
    const auto s = read_params(input);
    // A wrong decision here would also shift the reading by one line, which the burn-in and
    // sampling counts below would show.
    EXPECT_EQ(s->fdr_applied, applied) << code;
    EXPECT_EQ(s->burn_in, 2) << code;
    EXPECT_EQ(s->n_sampling, 10) << code;
  }
}

TEST(ParameterFile, ListsMaySplitOverLinesAndCarryComments) {
  ScratchDir scratch;
  SmallCase input;
  // The second effect's four values are spread over two lines, and the words after the last value
  // must not be taken for data.
  input.params[9] = "2 1";
  input.params.insert(input.params.begin() + 10, "0.5 4.0   levels, flag, then scale and df");
  input.params[0] = "2   data files";
  const auto s = read_params(input);
  EXPECT_EQ(s->effect_levels[2], 2);
  EXPECT_EQ(s->prior_scale[2], 0.5);
  EXPECT_EQ(s->prior_df[2], 4.0);
  EXPECT_EQ(s->n_continuous, 1);
}

TEST(ParameterFile, NoContinuousEffectsMeansNoKeywordLine) {
  ScratchDir scratch;
  SmallCase input;
  input.params[10] = "0";
  // Drops entries 11 and 12, the keyword and the covariate's own line, so the number of residual
  // variances follows the zero directly.
  input.params.erase(input.params.begin() + 11, input.params.begin() + 13);
  const auto s = read_params(input);
  EXPECT_FALSE(s->continuous_prior_normal);
  EXPECT_EQ(s->n_residual_groups, 2);
  EXPECT_EQ(s->n_solution_columns, s->n_levels_total);

  // A keyword line there is read as the number of residual variances.
  input.params.insert(input.params.begin() + 11, "Normal");
  input.write();
  const RunResult run = run_here("params.txt");
  EXPECT_NE(run.error.find("params.txt, line 12: malformed value: \"Normal\" is not a whole number"), std::string::npos)
      << run.error;
}

TEST(ParameterFile, MissingMeanWarningWithoutAOneLevelEffect) {
  ScratchDir scratch;
  SmallCase input;
  // The first effect now has two levels, like the second. The covariate's level count of 1 does
  // not prevent the warning.
  input.params[8] = "2 1 1.0 4.0";
  EXPECT_TRUE(read_params(input)->missing_mean_warning);
}

TEST(ModelFile, CodesBecomeGlobalLevelIndices) {
  ScratchDir scratch;
  SmallCase input;
  // With two and three levels, the first effect owns indices 1 to 2 and the second 3 to 5. Code 3
  // of the second effect becomes 2 + 3 = 5, and code 0 stays 0 without an offset.
  input.params[8] = "2 1 1.0 4.0";
  input.params[9] = "3 1 0.5 4.0";
  input.model = {"1 1 0.5 1", "2 2 0.3 1",  "0 3 -0.2 1", "1 0 0.1 1",
                 "2 1 0.4 2", "1 2 -0.3 2", "2 3 0.2 2",  "1 1 0.6 2"};
  const auto s = read_params(input);
  read_model_file(*s);
  const int first[] = {1, 2, 0, 1, 2, 1, 2, 1}, second[] = {3, 4, 5, 0, 3, 4, 5, 3};
  for (int a = 1; a <= 8; ++a) {
    EXPECT_EQ(s->design[a][1], first[a - 1]) << a;
    EXPECT_EQ(s->design[a][2], second[a - 1]) << a;
  }
  EXPECT_EQ(s->residual_group(5), 2);
}

TEST(ModelFile, CovariateSummariesLeaveOutZeros) {
  ScratchDir scratch;
  SmallCase input;
  // Only 2, 4 and 6 count: the mean is 12 / 3 = 4 and the variance (4 + 0 + 4) / 2 = 4, so the
  // deviation is 2. With the five zeros included the mean would be 1.5.
  input.model = {"1 1 2 1", "1 2 0 1", "1 1 4 1", "1 2 0 1", "1 1 0 2", "1 2 6 2", "1 1 0 2", "1 2 0 2"};
  const auto s = read_params(input);
  read_model_file(*s);
  EXPECT_EQ(s->cov_count[1], 3.0);
  EXPECT_EQ(s->cov_mean[1], 4.0);
  EXPECT_EQ(s->cov_sd[1], 2.0);
  EXPECT_EQ(s->cov_sd_out[1], 2.0);
  EXPECT_EQ(s->design[2][3], 0.0);  // values are not centred or scaled
}

// With eight values of 0.3 the variance formula rounds to -1.6e-17.
TEST(ModelFile, EqualCovariateValuesHaveStandardDeviationZero) {
  ScratchDir scratch;
  SmallCase input;
  // Keeps the two one-digit codes with their blanks (four characters) and the group from the last
  // blank on, replacing only the covariate.
  for (std::string& line : input.model) line = line.substr(0, 4) + "0.3" + line.substr(line.rfind(' '));
  const auto s = read_params(input);
  read_model_file(*s);
  // A NaN would fail this comparison too; the next check names that cause.
  EXPECT_EQ(s->cov_sd[1], 0.0);
  EXPECT_FALSE(std::isnan(s->cov_sd[1]));
}

TEST(ModelFile, OneResidualGroupReadsNoGroupColumn) {
  ScratchDir scratch;
  SmallCase input;
  input.params[13] = "1";
  // A further value on the same line is skipped; the next line is the next array.
  input.model = {"1 1 0.5 99", "1 2 0.3", "1 1 -0.2", "1 2 0.1", "1 1 0.4", "1 2", "-0.3", "1 1 0.2", "1 2 0.6"};
  const auto s = read_params(input);
  read_model_file(*s);
  EXPECT_EQ(s->design[1][3], 0.5);
  EXPECT_EQ(s->design[6][3], -0.3);
  EXPECT_EQ(s->design[8][3], 0.6);
  for (int a = 1; a <= 8; ++a) EXPECT_EQ(s->residual_group(a), 1);
}

TEST(DataFiles, FilesLandInConsecutiveArrays) {
  ScratchDir scratch;
  SmallCase input;
  // Three arrays in the first file and five in the second keep the total at eight, which the model
  // lines still match.
  input.params[2] = "3";
  input.params[4] = "5";
  input.a = {"1 2 3", "4 5", "6", "7 8 9 surplus values", "lines after the probes are never read"};
  // The last line separates its values by commas, which must read like blanks.
  input.b = {"11 12 13 14 15", "16 17 18 19 20", "21,22,23,24,25"};
  const auto s = read_all(input);
  EXPECT_EQ(s->expr.at(2, 3), 6.0);  // a list over two lines
  EXPECT_EQ(s->expr.at(3, 3), 9.0);
  EXPECT_EQ(s->expr.at(1, 4), 11.0);  // the second file starts at array 4
  EXPECT_EQ(s->expr.at(3, 8), 25.0);
  // Unlike at(), the column pointer counts probes from 0, so [2] is probe 3.
  EXPECT_EQ(s->expr.column(4)[2], 21.0);  // an array's values are contiguous
}

TEST(DataFiles, WindowsLineEndsReadTheSame) {
  ScratchDir scratch;
  SmallCase input;
  const auto plain = read_all(input);
  // The loop goes through pointers so that the case itself changes; the plain state was read
  // beforehand and serves as the reference.
  for (auto* lines : {&input.params, &input.model, &input.a, &input.b})
    for (std::string& line : *lines) line += "\r";
  const auto crlf = read_all(input);
  EXPECT_EQ(crlf->data_file_name[1], "a.txt               ");
  EXPECT_EQ(crlf->continuous_prior_normal, true);
  for (int a = 1; a <= 8; ++a)
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(crlf->expr.at(p, a), plain->expr.at(p, a));
}

}  // namespace
}  // namespace velix::testing
