// The normal distribution function, the column labels, the contrast files
// (selection, ranking, FDR, names) and the summary report's wider forms.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <tuple>

#include "core/output_fields.h"
#include "core/posterior_summary.h"
#include "core/result_columns.h"
#include "report/contrast_files.h"
#include "report/normal_cdf.h"
#include "report/overall_files.h"
#include "report/summary_report.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

// Tails are compared as ratios because an absolute tolerance would accept 0 for a tail of 1e-198.
// Each point is also mirrored: at -z the small tail comes back in q, and NORMALCDF must equal the
// p of that same call.
TEST(Normp, ReferenceValuesInRelativeTerms) {
  // Lower tails Phi(z) computed elsewhere in high precision; the rational
  // approximation holds them to 1e-13, the far-tail continued fraction to 1e-8.
  const std::tuple<double, double, double> tails[] = {
      {-1.96, 0.024997895148220435, 1e-13},  {-3.0, 0.0013498980316300946, 1e-13},
      {-0.5, 0.30853753872598688, 1e-13},    {-7.0, 1.2798125438858352e-12, 1e-8},
      {-8.0, 6.2209605742717841e-16, 1e-8},  {-10.0, 7.6198530241605269e-24, 1e-8},
      {-20.0, 2.7536241186062337e-89, 1e-8}, {-30.0, 4.9067139271475889e-198, 1e-8},
  };
  for (const auto& [z, expected, tolerance] : tails) {
    double p, q, pdf;
    NORMP(z, p, q, pdf);
    EXPECT_NEAR(p / expected, 1.0, tolerance) << z;
    EXPECT_EQ(q, 1.0 - p) << z;
    NORMP(-z, p, q, pdf);
    EXPECT_NEAR(q / expected, 1.0, tolerance) << -z;
    EXPECT_EQ(NORMALCDF(-z), p) << -z;
  }
}

// Beyond 37 on either side the areas are set to exactly 0 and 1, while at -37 itself a tiny
// positive tail is still computed.
TEST(Normp, CentreCutOffsAndGuard) {
  double p, q, pdf;
  NORMP(0.0, p, q, pdf);
  EXPECT_EQ(p, 0.5);
  EXPECT_EQ(q, 0.5);
  EXPECT_EQ(pdf, 1.0 / 2.506628274631001);
  NORMP(37.000001, p, q, pdf);
  EXPECT_EQ(p, 1.0);
  EXPECT_EQ(q, 0.0);
  EXPECT_EQ(pdf, 0.0);
  NORMP(-37.000001, p, q, pdf);
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(q, 1.0);
  NORMP(-37.0, p, q, pdf);  // still the continued fraction
  EXPECT_GT(p, 0.0);
  EXPECT_LT(p, 1e-290);
  // The two branches agree closely at their cut-off.
  double p_rational, p_fraction;
  // The arguments differ by 1e-7, which alone changes the tail by about 7e-7 of itself, so a
  // tolerance of 1e-5 leaves room for that but not for a visible jump between branches.
  NORMP(-7.0709999, p_rational, q, pdf);
  NORMP(-7.071, p_fraction, q, pdf);
  EXPECT_NEAR(p_rational / p_fraction, 1.0, 1e-5);
  // Above about 8.29 the upper tail is below double resolution near 1.
  EXPECT_EQ(NORMALCDF(8.3), 1.0);
  // At 8.2 the upper tail is about 1.2e-16, more than half the spacing of doubles just below 1
  // (5.6e-17), so the result is still less than 1.
  EXPECT_LT(NORMALCDF(8.2), 1.0);
}

// The probability is the tail beyond |mean| / sd, so the sign of the mean does not matter. With sd
// 0 the quotient is undefined: a mean of 0 gives 0.5 and any other mean tested gives 0. For 10 / 1
// the answer is exactly 0, since the tail is 1 minus a distribution function that has already
// rounded to 1.
TEST(PosteriorProbability, UndefinedStandardDeviations) {
  EXPECT_EQ(posterior_probability(0.0, 1.0), 0.5);
  EXPECT_EQ(posterior_probability(0.3, 0.0), 0.0);
  EXPECT_EQ(posterior_probability(-0.3, 0.0), 0.0);
  EXPECT_EQ(posterior_probability(0.0, 0.0), 0.5);
  EXPECT_EQ(posterior_probability(10.0, 1.0), 0.0);
  EXPECT_EQ(posterior_probability(-1.96, 1.0), 1.0 - NORMALCDF(1.96));
}

// Effects: 1 discrete, one level, flag 0; 2 discrete, 11 levels; ... up to
// effect 10 (one level) and a covariate numbered 11.
AnalysisState wide_model() {
  // The model yields 63 result columns: 55 pairs of the 11 levels, one for effect 10, one for the
  // covariate, 3 residual variances and their 3 pairs. The tests below index by these positions,
  // so a change here shifts their numbers.
  AnalysisState s;
  s.n_discrete = 10;
  s.n_continuous = 1;
  s.n_effects = 11;
  for (int e = 1; e <= 11; ++e) s.effect_levels[e] = 1, s.effect_output[e] = 0;
  s.effect_levels[2] = 11;
  s.effect_output[2] = s.effect_output[10] = s.effect_output[11] = 1;
  // Nine discrete effects of one level and one of 11 make 20; the covariate is not counted.
  s.n_levels_total = 20;
  s.n_residual_groups = 3;
  return s;
}

// Entry 0 labels the probe column, so the label at i belongs to the result column at i - 1. Each
// text is 15 characters, the width of the fields printed beneath it.
TEST(ColumnLabels, TopAndBottomLabels) {
  const AnalysisState s = wide_model();
  const std::vector<ResultColumn> columns = result_columns(s);
  const ColumnLabels labels = build_column_labels(columns);
  ASSERT_EQ(labels.top.size(), columns.size() + 1);
  EXPECT_EQ(labels.top[0], "               ");
  EXPECT_EQ(labels.bottom[0], "          PROBE");
  EXPECT_EQ(labels.top[1], "    D_EFFECT 02");
  EXPECT_EQ(labels.bottom[1], "      01 vs. 02");
  EXPECT_EQ(labels.bottom[55], "      10 vs. 11");  // the last of the 55 level pairs
  EXPECT_EQ(labels.top[56], "    D_EFFECT 10");
  EXPECT_EQ(labels.bottom[56], "    01 vs. null");
  EXPECT_EQ(labels.top[57], "       C_EFFECT");
  EXPECT_EQ(labels.bottom[57], "             11");
  EXPECT_EQ(labels.top[58], "       RESIDUAL");
  EXPECT_EQ(labels.bottom[60], "    VARIANCE 03");
  EXPECT_EQ(labels.top[61], "  RESIDUAL VAR.");
  EXPECT_EQ(labels.bottom[63], "      02 vs. 03");
  for (std::size_t i = 0; i < labels.top.size(); ++i) {
    EXPECT_EQ(labels.top[i].size(), 15u);
    EXPECT_EQ(labels.bottom[i].size(), 15u);
  }
}

// Columns count from 0 here: 54 is the last level pair, 55 the one-level effect, whose name
// carries no pair, and 56 the covariate.
TEST(ContrastFiles, Names) {
  const std::vector<ResultColumn> columns = result_columns(wide_model());
  EXPECT_EQ(contrast_file_name(columns[0]), "D_EFFECT02_01vs02.vlx");
  EXPECT_EQ(contrast_file_name(columns[54]), "D_EFFECT02_10vs11.vlx");
  EXPECT_EQ(contrast_file_name(columns[55]), "D_EFFECT10.vlx");
  EXPECT_EQ(contrast_file_name(columns[56]), "C_EFFECT11.vlx");
}

// The count is the highest rank whose value does not exceed its threshold, even if a lower rank
// fails; the threshold returned is that rank's, or the first rank's when none passes.
TEST(Fdr, StepUpRule) {
  // n = 4, alpha / pi0 = 0.1: thresholds 0.025, 0.05, 0.075, 0.1.
  struct Case {
    std::vector<double> sorted;
    int count;
    double threshold;
  };
  const Case cases[] = {
      {{0.5, 0.6, 0.7, 0.8}, 0, 0.025},     // none passes: t_1
      {{0.0, 0.01, 0.02, 0.1}, 4, 0.1},     // all pass: alpha / pi0
      {{0.02, 0.06, 0.07, 0.9}, 3, 0.075},  // rank 2 fails below a passing rank 3
      {{0.025, 0.9, 0.9, 0.9}, 1, 0.025},   // equal to its threshold passes
  };
  for (const Case& c : cases) {
    const FdrResult result = benjamini_hochberg(c.sorted, 4, 0.05, 0.5);
    EXPECT_EQ(result.count, c.count);
    EXPECT_DOUBLE_EQ(result.threshold, c.threshold);
  }
  // The number of tests is passed apart from the list, so an empty list still has a first-rank
  // threshold.
  EXPECT_DOUBLE_EQ(benjamini_hochberg({}, 200, 0.05, 0.9).threshold, 0.05 / (200 * 0.9));
}

// A state with one contrast column whose sampled values were (v1, v2) per probe.
AnalysisState two_sample_state(const std::vector<std::pair<double, double>>& samples, int sort, double upper_bound,
                               double ratio_bound) {
  // Only the sums over the samples are stored, as a run would leave them: for (0.9, 1.1) the sum
  // is 2.0 and the sum of squares 2.02, from which the mean 1 and the variance 0.02 follow. The
  // second column belongs to the residual group and gets no sums here.
  AnalysisState s;
  s.n_probes = static_cast<int>(samples.size());
  s.n_discrete = 1;
  s.n_effects = 1;
  s.effect_levels[1] = 1;
  s.effect_output[1] = 1;
  s.n_levels_total = 1;
  s.n_solution_columns = 1;
  s.n_residual_groups = 1;
  s.n_sampling = 2;
  s.sort_criterion = sort;
  // The state holds the complement of the bound: an upper bound of 1.0 becomes a threshold of 0,
  // which lets the tests list all their probes.
  s.prob_threshold = 1.0 - upper_bound;
  s.ratio_lower_bound = ratio_bound;
  s.col_sum.resize(s.n_probes, 2);
  s.col_sum_sq.resize(s.n_probes, 2);
  for (int p = 1; p <= s.n_probes; ++p) {
    const auto [v1, v2] = samples[p - 1];
    s.col_sum.at(p, 1) = v1 + v2;
    s.col_sum_sq.at(p, 1) = v1 * v1 + v2 * v2;
  }
  return s;
}

// The probe numbers listed in a contrast file, in order.
std::vector<int> listed_probes(const std::string& name) {
  std::vector<int> probes;
  std::ifstream in(name);
  bool rows = false;
  for (std::string line; std::getline(in, line);) {
    // The flag is tested before it is updated, so the heading itself is not parsed as a number.
    // From there to the end of the file each line must begin with a probe number in a 15-character
    // field.
    if (rows) probes.push_back(std::stoi(line.substr(0, 15)));
    rows = rows || line == "          PROBE     POST. MEAN    POST. PROB.          RATIO";
  }
  return probes;
}

// Each writing replaces the same D_EFFECT01.vlx, so the list is read back before the next one.
TEST(ContrastFiles, TiesKeepProbeOrder) {
  ScratchDir scratch;
  // Probes 2, 3 and 5 have prob 0 (|mean| / sd far above 8.3); probes 1 and 4
  // share |mean| = 1 with opposite signs.
  const std::vector<std::pair<double, double>> samples = {
      {0.9, 1.1}, {-3.0, -3.0001}, {5.0, 5.0001}, {-0.9, -1.1}, {2.0, 2.0001}};
  AnalysisState by_prob = two_sample_state(samples, 1, 1.0, 0.0);
  write_contrast_files(by_prob, result_columns(by_prob));
  EXPECT_EQ(listed_probes("D_EFFECT01.vlx"), (std::vector<int>{2, 3, 5, 1, 4}));

  AnalysisState by_ratio = two_sample_state(samples, 2, 1.0, 0.0);
  write_contrast_files(by_ratio, result_columns(by_ratio));
  // Ratio order goes by the size of the mean whatever its sign: 5, 3 and 2 for probes 3, 2 and 5,
  // then the tie of probes 1 and 4 in probe order.
  EXPECT_EQ(listed_probes("D_EFFECT01.vlx"), (std::vector<int>{3, 2, 5, 1, 4}));

  AnalysisState by_number = two_sample_state(samples, 0, 1.0, 0.0);
  write_contrast_files(by_number, result_columns(by_number));
  EXPECT_EQ(listed_probes("D_EFFECT01.vlx"), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_NE(read_file("D_EFFECT01.vlx").find(" Probes sorted by probe number\n"), std::string::npos);
}

TEST(ContrastFiles, BoundsAreInclusiveAndRatiosSigned) {
  ScratchDir scratch;
  // Probe 1: mean -1 (ratio 2 selects, 0.5 written); probe 2: mean 0.999.
  const std::vector<std::pair<double, double>> samples = {{-0.5, -1.5}, {0.499, 1.499}, {3.0, 3.4}};
  // Samples -0.5 and -1.5 have variance 0.5. Taking probe 1's own probability as the upper bound,
  // and 2 to the power 1 as the ratio bound, puts it exactly on both limits.
  const double prob_1 = posterior_probability(-1.0, std::sqrt(0.5));
  AnalysisState s = two_sample_state(samples, 2, prob_1, 2.0);
  write_contrast_files(s, result_columns(s));
  // Probe 2 falls short because 2 to the power 0.999 is about 1.9986, below 2. Probe 3, with mean
  // 3.2, has the larger ratio and comes first.
  EXPECT_EQ(listed_probes("D_EFFECT01.vlx"), (std::vector<int>{3, 1}));
  const std::string text = read_file("D_EFFECT01.vlx");
  EXPECT_NE(text.find("              1       -1.00000   "), std::string::npos) << text;
  EXPECT_NE(text.find("        0.50000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("   Number of selected probes:                        2\n"), std::string::npos);
}

TEST(ContrastFiles, ProbabilityForms) {
  ScratchDir scratch;
  // sd = 0 with mean 0 gives 0.5; |mean| / sd = 7 gives about 1.3e-12.
  const std::vector<std::pair<double, double>> samples = {{0.0, 0.0}, {7.0 - std::sqrt(0.5), 7.0 + std::sqrt(0.5)}};
  AnalysisState s = two_sample_state(samples, 0, 1.0, 0.0);
  write_contrast_files(s, result_columns(s));
  const std::string text = read_file("D_EFFECT01.vlx");
  EXPECT_NE(text.find("              1        0.00000   0.5000000000        1.00000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("E-11"), std::string::npos) << text;
}

// Ten files and effects up to 11 take the numbering from one digit to two, where the level count
// of effect 10 is set two columns further right than that of effect 09. The upper bound is worked
// back from the stored threshold, 1 - (1 - 1e-8), and printed as 0.10E-07.
TEST(SummaryReport, WiderFormsFdrAndWarning) {
  ScratchDir scratch;
  AnalysisState s = wide_model();
  s.n_data_files = 10;
  for (int f = 1; f <= 10; ++f) s.data_file_name[f] = "chip.txt            ", s.arrays_in_file[f] = 3;
  s.parameter_file_name = s.model_file_name = "x.txt               ";
  s.date_start = s.date_end = "30-DEC-26           ";
  s.time_start = s.time_end = "05:00:00            ";
  s.fdr_applied = true;
  s.fdr_alpha = 0.05;
  s.prior_null_prob = 0.9;
  s.missing_mean_warning = true;
  s.prob_threshold = 1.0 - 1e-8;
  s.sort_criterion = 2;
  s.effect_output[3] = 2;
  write_summary_report(s);
  const std::string text = read_file("SUMMARY.vlx");
  // Entries run to the line feed, so trailing blanks are checked as well.
  for (const char* line : {
           " Data file 09:     chip.txt            \n",
           " Data file 10:     chip.txt            \n",
           " Data file 10:      3 arrays\n",
           "    Discrete effect 09     1 levels  No output           \n",
           "    Discrete effect 10       1 levels  Print output        \n",
           "    Discrete effect 03     1 levels  Print output        \n",  // any non-zero flag
           "    Continuous effect 11             Print output        \n",
           "  \n WARNING! There is not any effect accounting for\n the probe-specific overall mean\n",
           " Benjamini and Hochberg's (1995) approach\n   Alfa:                          0.050000\n"
           "   A priori prob. of null diff.:  0.900000\n",
           " Upper bound for posterior probability:  0.10E-07\n",
           " Sorting criterion: RATIO\n",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

// Below 999.995 the field is the fixed one it always was; from there on the
// number, where it showed asterisks, in the same six characters.
TEST(SummaryReport, LargeDegreesOfFreedomInExponentForm) {
  // Six characters are the limit. 999999 rounds up to 1.0E+6; 9.96e9 would be 1.0E+10, seven
  // characters, so the decimal is dropped and a blank put in front; 1E+100 fits exactly.
  const std::pair<double, const char*> cases[] = {
      {1000.0, "1.0E+3"}, {100000.0, "1.0E+5"}, {2500.0, "2.5E+3"}, {999999.0, "1.0E+6"},
      {1.5e9, "1.5E+9"},  {9.96e9, " 1E+10"},   {1e100, "1E+100"},  {1e300, "1E+300"},
  };
  for (const auto& [df, text] : cases) EXPECT_EQ(prior_degrees_text(df), text) << df;
  EXPECT_EQ(prior_degrees_text(std::nan("")), "******");

  ScratchDir scratch;
  AnalysisState s = wide_model();
  s.parameter_file_name = s.model_file_name = "x.txt               ";
  s.date_start = s.date_end = s.time_start = s.time_end = std::string(20, ' ');
  // The four groups straddle the change of form: 999.99 fills its six characters and touches the
  // scale before it, while 999.995 is already written 1.0E+3.
  s.prior_scale[1] = 1.0, s.prior_df[1] = 4.0;
  s.prior_scale[2] = 0.5, s.prior_df[2] = 999.99;
  s.prior_scale[3] = 10.0, s.prior_df[3] = 999.995;
  s.prior_scale[4] = 0.5, s.prior_df[4] = 100000.0;
  write_summary_report(s);
  const std::string text = read_file("SUMMARY.vlx");
  for (const char* line : {"Var. hyperpar.:  1.00  4.00\n", "Var. hyperpar.:  0.50999.99\n",
                           "Var. hyperpar.: 10.001.0E+3\n", "Var. hyperpar.:  0.501.0E+5\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// A variance whose sums overflowed (inf - inf) is not a 0: it stays not
// finite and its field is asterisks; one below 0 by rounding is 0.
TEST(PosteriorSummary, OverflowedSumsAreNotFinite) {
  // The arguments are the sum, the sum of squares and the number of samples. Here 2 * 4.5 - 3 * 3
  // is 0, the variance of 1.5 taken twice.
  EXPECT_EQ(summarise(3.0, 4.5, 2.0).sd, std::sqrt(0.0 + (2.0 * 4.5 - 9.0) / 2.0));
  EXPECT_EQ(summarise(0.6, 0.18, 2.0).sd, 0.0);  // 0.3 twice: the formula rounds below 0
  // Both terms overflow: 1e200 squared and 2 * 1e308 are each infinite, and their difference is
  // NaN. The next case reaches the same state with a sum of only 3e154, whose square is 9e308.
  EXPECT_TRUE(std::isnan(summarise(1e200, 1e308, 2.0).sd));
  EXPECT_TRUE(std::isnan(summarise(3e154, 1e308, 2.0).sd));
  std::string field;
  put_fixed(field, summarise(3e154, 1e308, 2.0).sd, 10, 3);
  EXPECT_EQ(field, "**********");
}

}  // namespace
}  // namespace velix::testing
