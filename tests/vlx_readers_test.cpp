// The readers of the .vlx files: the numbers in every form the files write
// them, and each reader against its writer (a whole run writes the files,
// each reader reads its own back, and what it reads is what the run held, to
// the precision the file is written in).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/posterior_summary.h"
#include "core/result_columns.h"
#include "report/contrast_files.h"
#include "report/overall_files.h"
#include "report/result_file_readers.h"
#include "report/summary_file.h"
#include "report/vlx_lines.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

// Among the accepted forms is an exponent without its letter: 0.123457-100 is read as
// 0.123457e-100, since the files drop the E when the exponent has three digits.
TEST(VlxLines, NumbersAreReadInEveryFormTheResultFilesWrite) {
  struct Case {
    const char* text;
    double value;
  };
  for (const Case& c :
       {Case{"        0.86072", 0.86072}, Case{"  0.263245E-11", 0.263245e-11}, Case{"0.123457-100", 0.123457e-100},
        Case{"  0.10E-07", 1e-8}, Case{"       -1.97364", -1.97364}, Case{"           1409", 1409.0}}) {
    // The ASSERT ends the test before an empty optional is dereferenced on the next line.
    const auto v = vlx_number(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_DOUBLE_EQ(*v, c.value) << c.text;
  }
  // Rejected are a field filled with asterisks, blanks, a number followed by other text, an
  // exponent without digits before it, the words nan and inf, and 1e999, which is beyond the range
  // of a double.
  for (const char* text : {"***************", "", "  ", "1.5x", "E-5", "nan", "inf", "1e999"})
    EXPECT_FALSE(vlx_number(text).has_value()) << text;
  // Where vlx_number gives nothing for asterisks, vlx_value gives NaN. The fallback of 0.0 makes
  // an empty result fail here, because 0.0 is not NaN.
  EXPECT_TRUE(std::isnan(vlx_value(" *****").value_or(0.0)));
  EXPECT_FALSE(vlx_value("**x*").has_value());
}

// The fixed fields of the overall files, the traces and the contrast files
// have 5 decimals.
constexpr double five_decimals = 0.5e-5 + 1e-12;

// One whole run and the reading back of its files. A null settings_line leaves the fixture's
// parameter file as it is.
struct RoundTripCase {
  const char* name;
  const char* fixture;
  const char* settings_line;  // the parameter file's bounds and sort criterion, replaced
  int chains;
};

// The file is read into a fresh state, so a field that matches the run's must have come through
// SUMMARY.vlx or be a default that happens to agree.
void read_back_summary(const AnalysisState& run) {
  AnalysisState read;
  RunSummary summary;
  read_summary_file("SUMMARY.vlx", read, summary);
  EXPECT_EQ(read.n_probes, run.n_probes);
  EXPECT_EQ(read.n_arrays, run.n_arrays);
  // An ASSERT, because the loop below indexes the read array counts up to the run's number of
  // files. The number of effects is guarded the same way further down.
  ASSERT_EQ(read.n_data_files, run.n_data_files);
  for (int f = 1; f <= run.n_data_files; ++f) EXPECT_EQ(read.arrays_in_file[f], run.arrays_in_file[f]) << f;
  EXPECT_EQ(std::string(trimmed(read.parameter_file_name)), std::string(trimmed(run.parameter_file_name)));
  EXPECT_EQ(read.model_file_name, std::string(trimmed(run.model_file_name)));
  EXPECT_EQ(summary.data_files.size(), static_cast<std::size_t>(run.n_data_files));
  EXPECT_EQ(read.n_residual_groups, run.n_residual_groups);
  ASSERT_EQ(read.n_effects, run.n_effects);
  EXPECT_EQ(read.n_discrete, run.n_discrete);
  EXPECT_EQ(read.n_continuous, run.n_continuous);
  for (int e = 1; e <= run.n_effects; ++e) {
    SCOPED_TRACE("effect " + std::to_string(e));
    // Only on or off is compared, so two different non-zero flags count as equal.
    EXPECT_EQ(read.effect_output[e] != 0, run.effect_output[e] != 0);
    // Effects are numbered with the discrete ones first, and only those have levels to compare.
    if (e <= run.n_discrete) {
      EXPECT_EQ(read.effect_levels[e], run.effect_levels[e]);
    }
  }
  // The tolerance is half a unit of the third decimal, plus a little for binary rounding.
  for (int c = 1; c <= run.n_continuous; ++c) {  // written with 3 decimals
    EXPECT_NEAR(read.cov_mean[c], run.cov_mean[c], 0.5e-3 + 1e-12);
    EXPECT_NEAR(read.cov_sd[c], run.cov_sd[c], 0.5e-3 + 1e-12);
  }
  EXPECT_EQ(read.continuous_prior_normal, run.continuous_prior_normal);
  EXPECT_EQ(read.missing_mean_warning, run.missing_mean_warning);
  EXPECT_EQ(read.burn_in, run.burn_in);
  EXPECT_EQ(read.n_sampling, run.n_sampling);
  EXPECT_EQ(read.fdr_applied, run.fdr_applied);
  if (run.fdr_applied) {
    EXPECT_EQ(read.fdr_alpha, run.fdr_alpha);
    EXPECT_EQ(read.prior_null_prob, run.prior_null_prob);
  }
  // The fixtures' bounds have two digits, which the file writes exactly.
  EXPECT_NEAR(read.prob_threshold, run.prob_threshold, 1e-12);
  EXPECT_EQ(read.ratio_lower_bound, run.ratio_lower_bound);
  EXPECT_EQ(read.sort_criterion, run.sort_criterion);
  // The columns are derived from the state, so equal counts show that the fields read back are
  // enough to lay out the result columns again.
  EXPECT_EQ(result_columns(read).size(), result_columns(run).size());
}

// The expected means and sds are recomputed from the sums the run still holds. Rows are probes and
// columns follow result_columns, both counted from 1. A failed ASSERT leaves only this helper, so
// the test goes on to the other files.
void read_back_overall_files(const AnalysisState& run, int n_columns) {
  ProbeTable means, sds;
  read_probe_table("OVERALL_MEANS.vlx", run, n_columns, means);
  read_probe_table("OVERALL_SD.vlx", run, n_columns, sds);
  for (int m = 1; m <= n_columns; ++m)
    for (int p = 1; p <= run.n_probes; ++p) {
      const PosteriorSummary post = summarise(run.col_sum.at(p, m), run.col_sum_sq.at(p, m), run.draws_summarised());
      ASSERT_NEAR(means.at(p, m), post.mean, five_decimals) << "probe " << p << ", column " << m;
      ASSERT_NEAR(sds.at(p, m), post.sd, five_decimals) << "probe " << p << ", column " << m;
    }
}

// The file of a chain has a row for every iteration, while the draws in memory begin after the
// burn-in. With a burn-in of 200, sampled[0] is compared with row index 200 of the trace.
void read_back_traces(const AnalysisState& run, const std::vector<TraceDraws>& draws) {
  ASSERT_EQ(draws.size(), static_cast<std::size_t>(run.n_chains));
  for (int k = 1; k <= run.n_chains; ++k) {
    SCOPED_TRACE(trace_file_name(k));
    const TraceDraws& chain = draws[static_cast<std::size_t>(k - 1)];
    const std::size_t width = chain.effects.size();
    const auto trace = read_variance_trace(trace_file_name(k), static_cast<int>(width));
    ASSERT_EQ(width, traced_effects(run).size());
    for (std::size_t c = 0; c < width; ++c) {
      // The full length is checked first, since the comparison below indexes past the burn-in
      // rows.
      ASSERT_EQ(trace[c].size(), static_cast<std::size_t>(run.burn_in + run.n_sampling));
      const std::vector<double> sampled = chain.column(c);
      for (std::size_t i = 0; i < sampled.size(); ++i)
        ASSERT_NEAR(trace[c][static_cast<std::size_t>(run.burn_in) + i], sampled[i], five_decimals)
            << "column " << c + 1 << ", sampling iteration " << i + 1;
    }
  }
}

// The probes a contrast file of column m should list, in its order, and the
// probabilities its FDR rule ranks.
std::vector<int> expected_listing(const AnalysisState& run, int m, std::vector<double>& probabilities) {
  // Pairs of rank key and probe number, filled in rising probe order.
  std::vector<std::pair<double, int>> listed;
  for (int p = 1; p <= run.n_probes; ++p) {
    const PosteriorSummary post = summarise(run.col_sum.at(p, m), run.col_sum_sq.at(p, m), run.draws_summarised());
    const ContrastDecision decision = contrast_decision(run, p, post);
    // Every probe adds its probability, listed or not, because the FDR rule ranks them all.
    probabilities.push_back(decision.prob);
    if (decision.listed) listed.push_back({decision.rank_key, p});
  }
  // Only the keys are compared, highest first, and the stable sort leaves ties in probe order:
  // keys 0.90, 0.95 and 0.90 for probes 3, 5 and 7 give 5, 3, 7. Comparing whole pairs would turn
  // the ties round.
  std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<int> probes;
  for (const auto& [key, p] : listed) probes.push_back(p);
  std::sort(probabilities.begin(), probabilities.end());
  return probes;
}

void read_back_contrast_files(const AnalysisState& run, const std::vector<ResultColumn>& columns) {
  int files = 0;
  for (std::size_t j = 0; j < columns.size(); ++j) {
    const ResultColumn& column = columns[j];
    // Other columns are skipped but still counted in m, because col_sum is indexed over all result
    // columns.
    if (!column.is_effect_column()) continue;
    const int m = static_cast<int>(j) + 1;
    SCOPED_TRACE(contrast_file_name(column));
    const ContrastListing listing = read_contrast_file(contrast_file_name(column), run.n_probes);
    ++files;
    // Declared anew for each column, as expected_listing appends to it without clearing.
    std::vector<double> probabilities;
    EXPECT_EQ(listing.listed, expected_listing(run, m, probabilities));
    // The file states the complement of the threshold: an upper bound of 0.05 belongs to a
    // prob_threshold of 0.95.
    EXPECT_NEAR(listing.upper_bound, 1.0 - run.prob_threshold, 1e-12);
    EXPECT_EQ(listing.ratio_bound, run.ratio_lower_bound);
    ASSERT_EQ(listing.has_fdr, run.fdr_applied);
    if (run.fdr_applied) {
      const FdrResult fdr = benjamini_hochberg(probabilities, run.n_probes, run.fdr_alpha, run.prior_null_prob);
      EXPECT_EQ(listing.fdr_count, fdr.count);
      // Two significant digits can be off by 5 percent at worst, as when 0.105 is written as 0.10
      // or 0.11, so the tolerance scales with the threshold.
      EXPECT_NEAR(listing.fdr_threshold, fdr.threshold, 0.05 * fdr.threshold);  // two significant digits
    }
    ASSERT_EQ(listing.ratios.size(), listing.listed.size());
    for (std::size_t r = 0; r < listing.listed.size(); ++r) {
      const int p = listing.listed[r];
      const double mean = summarise(run.col_sum.at(p, m), run.col_sum_sq.at(p, m), run.draws_summarised()).mean;
      // Ratios are kept as text. An entry that is not a plain number is passed over, not compared.
      if (const auto ratio = vlx_number(listing.ratios[r])) {
        EXPECT_NEAR(*ratio, column_ratio(run, column, mean), five_decimals) << "probe " << p;
      }
    }
  }
  // Without this, a run whose columns were all skipped would pass with nothing checked.
  EXPECT_GT(files, 0);
}

// GoogleTest finds this by argument lookup and shows the case's name instead of the raw bytes of
// the struct.
void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

class VlxRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// One run writes all the files, and the four helpers then read them back from the same folder and
// compare them with the state and draws still in memory.
TEST_P(VlxRoundTrip, EachReaderReadsBackWhatTheRunWrote) {
  const RoundTripCase& c = GetParam();
  ScratchDir scratch;
  copy_fixture(c.fixture, "input");
  if (c.settings_line) {
    std::string params = read_file("params.txt");
    // The searched text is 11 characters long with its newline, hence the 11 and the newline put
    // back below. A fixture without this line stops the test here, before replace would throw.
    const std::size_t at = params.find("0.05 1.5 1\n");
    ASSERT_NE(at, std::string::npos);
    write_file("params.txt", params.replace(at, 11, std::string(c.settings_line) + "\n"));
  }
  auto run = std::make_unique<AnalysisState>();
  run->warnings.show_on(nullptr);
  std::vector<TraceDraws> draws;
  RunOptions options;
  options.chains = c.chains;
  // The run fills this vector with the draws that read_back_traces compares with the trace files.
  options.trace_draws = &draws;
  const RunResult result = run_here("params.txt", *run, options);
  ASSERT_TRUE(result.ok) << result.error;
  const std::vector<ResultColumn> columns = result_columns(*run);

  read_back_summary(*run);
  read_back_overall_files(*run, static_cast<int>(columns.size()));
  read_back_traces(*run, draws);
  read_back_contrast_files(*run, columns);
}

// The cases vary the settings line, the fixture and the number of chains. In the second, an upper
// bound of 1 puts prob_threshold at 0.
INSTANTIATE_TEST_SUITE_P(Runs, VlxRoundTrip,
                         ::testing::Values(RoundTripCase{"FdrAndSortedByProbability", "basic", nullptr, 1},
                                           RoundTripCase{"SortedByRatioAllListed", "basic", "1 1.0 2", 1},
                                           RoundTripCase{"OutputFlagsOffNoFdrByProbeNumber", "outflag0", nullptr, 1},
                                           RoundTripCase{"ThreeChainsPooled", "basic", nullptr, 3}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velix::testing
