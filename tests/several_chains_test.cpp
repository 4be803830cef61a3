// Several chains in one run: chain 1 is the run's own chain, the others take
// the next seeds, the results pool them all, and R-hat says whether they agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/design_names.h"
#include "core/result_columns.h"
#include "tables/write_tables.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

// 300 probes on 2 files of 6 arrays, a two-level treatment with 30% of the
// probes changing; `burn_in` + `sampling` iterations.
void simulate(int burn_in, int sampling) {
  // The seed is fixed, so equal arguments give the same data in every test. The files go into the
  // current folder, which must be the test's ScratchDir.
  const std::string command = std::string(VELIX_SIMULATOR) +
                              " --out . --probes 300 --files 2 --arrays-per-file 6 --levels 1,2 --de-fraction 0.3"
                              " --de-size 2.0 --burn-in " +
                              std::to_string(burn_in) + " --sampling " + std::to_string(sampling) +
                              " --seed 5 > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

// Runs the params.txt of the current folder and hands back the state. The next call overwrites the
// result files, so a test reads the ones it needs before running again. The check is EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::unique_ptr<AnalysisState> run(const RunOptions& options) {
  auto state = std::make_unique<AnalysisState>();
  // Nothing is shown on a screen; the tests look the warnings up in the state's list.
  state->warnings.show_on(nullptr);
  state->conditional_tails = true;  // as velix run keeps them
  const RunResult result = run_here("params.txt", *state, options);
  EXPECT_TRUE(result.ok) << result.error;
  return state;
}

// The default seed is the one a run without a seed uses, which lets the first test compare chain 1
// with a plain run.
RunOptions chains(int k, std::uint64_t seed = 5489, int threads = 2) {
  RunOptions options;
  options.chains = k;
  options.seed = seed;
  options.threads = threads;
  return options;
}

bool warned(const AnalysisState& s, const std::string& words) {
  return std::any_of(s.warnings.all().begin(), s.warnings.all().end(),
                     [&](const std::string& w) { return w.find(words) != std::string::npos; });
}

TEST(SeveralChains, EachChainIsASeededRunAndTheResultsPoolThemAll) {
  ScratchDir scratch;
  simulate(200, 2000);
  std::vector<std::string> traces;
  std::vector<std::unique_ptr<AnalysisState>> singles;
  for (int k = 0; k < 3; ++k) {
    // The single runs take the seeds 5489, 5490 and 5491, which must be those of chains 1 to 3 of
    // the pooled run.
    singles.push_back(run(chains(1, 5489 + k)));
    // Each single run writes its trace under the same name, so it is read before the next run
    // replaces it.
    traces.push_back(read_file("VARIANCES.vlx"));
  }
  const auto pooled = run(chains(3));
  EXPECT_EQ(read_file("VARIANCES.vlx"), traces[0]);  // chain 1 is the run without a seed
  EXPECT_EQ(read_file("VARIANCES_chain2.vlx"), traces[1]);
  EXPECT_EQ(read_file("VARIANCES_chain3.vlx"), traces[2]);
  EXPECT_FALSE(fs::exists("VARIANCES_chain4.vlx"));

  EXPECT_EQ(pooled->n_chains, 3);
  // The count stays that of one chain: 2000, not 6000.
  EXPECT_EQ(pooled->n_sampling, 2000);
  // Steps of 37 check nine probes, 1, 38 and so on up to 297, in every column.
  for (int m = 1; m <= pooled->col_sum.n_columns(); ++m)
    for (int p = 1; p <= pooled->n_probes; p += 37) {
      // The doubles must be equal to the last bit. Rounding depends on the order of adding, so the
      // pooled sum has to be the chains' own sums added in chain order, not one sum run on through
      // all draws.
      EXPECT_EQ(pooled->col_sum.at(p, m),
                singles[0]->col_sum.at(p, m) + singles[1]->col_sum.at(p, m) + singles[2]->col_sum.at(p, m));
      EXPECT_EQ(pooled->col_sum_sq.at(p, m),
                singles[0]->col_sum_sq.at(p, m) + singles[1]->col_sum_sq.at(p, m) + singles[2]->col_sum_sq.at(p, m));
      for (ProbeTable AnalysisState::*sums :
           {&AnalysisState::tail_below_sum, &AnalysisState::tail_above_sum, &AnalysisState::beyond_ratio_sum})
        EXPECT_EQ(((*pooled).*sums).at(p, m),
                  ((*singles[0]).*sums).at(p, m) + ((*singles[1]).*sums).at(p, m) + ((*singles[2]).*sums).at(p, m));
    }
  // SUMMARY.vlx keeps one chain's lengths; the posterior means are those of all draws.
  EXPECT_NE(read_file("SUMMARY.vlx").find("Sampling iterations:"), std::string::npos);

  // The chains agree: R-hat near 1 for nearly every probe's differences and
  // residual variance. (The probe mean shares its level with the array
  // effects, which the chains settle slowly: its R-hat is left out here.)
  std::vector<double> rhats;
  // The list of columns counts from 0 while the tables of the state count columns and probes from
  // 1, hence columns[m - 1] below.
  const std::vector<ResultColumn> columns = result_columns(*pooled);
  for (int m = 1; m <= pooled->column_rhat.n_columns(); ++m)
    for (int p = 1; p <= pooled->n_probes; ++p)
      if (columns[m - 1].kind != ColumnKind::single_level) rhats.push_back(pooled->column_rhat.at(p, m));
  std::sort(rhats.begin(), rhats.end());
  // After sorting, these are the median, the 95th percentile and the smallest value. R-hat can
  // fall a little below 1 by chance, so the lower bound is 0.99 and not 1.
  EXPECT_LT(rhats[rhats.size() / 2], 1.005);
  EXPECT_LT(rhats[rhats.size() * 95 / 100], 1.01);
  EXPECT_GE(rhats.front(), 0.99);
  EXPECT_FALSE(warned(*pooled, "R-hat")) << pooled->warnings.all().back();
}

TEST(SeveralChains, TheSameResultsOnAnyNumberOfThreadsAndWithThePlainSampler) {
  ScratchDir scratch;
  simulate(20, 60);
  // The reference: four chains one after the other on a single thread. Its files are read before
  // the later runs overwrite them.
  run(chains(4, 7, 1));
  const std::string means = read_file("OVERALL_MEANS.vlx"), last = read_file("VARIANCES_chain4.vlx");
  // Six threads are more than there are chains, so the work is divided differently from the single
  // thread, and the files must still match byte for byte.
  run(chains(4, 7, 6));
  EXPECT_EQ(read_file("OVERALL_MEANS.vlx"), means);
  EXPECT_EQ(read_file("VARIANCES_chain4.vlx"), last);
  RunOptions plain = chains(4, 7, 1);
  plain.plain_sampler = true;
  run(plain);
  EXPECT_EQ(read_file("OVERALL_MEANS.vlx"), means);
}

TEST(SeveralChains, ChainsTooShortToMixGiveTheRHatWarning) {
  ScratchDir scratch;
  // No burn-in and only 40 draws leave the chains near their separate starts.
  simulate(0, 40);
  const auto s = run(chains(4));
  // The message looks at the list first because this check can fail with no warning at all, when
  // there would be no first element to print.
  EXPECT_TRUE(warned(*s, "R-hat")) << (s->warnings.all().empty() ? "" : s->warnings.all()[0]);
  EXPECT_TRUE(warned(*s,
                     "over the 4 chains of VARIANCES.vlx, VARIANCES_chain2.vlx, VARIANCES_chain3.vlx and "
                     "VARIANCES_chain4.vlx (above 1.01)"));
  // The effective sample size is judged for each chain's trace, so its warning names one file and
  // column, unlike the R-hat warning, which names all four files.
  EXPECT_TRUE(warned(*s, "VARIANCES_chain3.vlx, column 1 (the variance component of effect 1): effective sample size"));
}

TEST(SeveralChains, TheProbeTableGainsTheRHatOfEveryColumn) {
  ScratchDir scratch;
  simulate(20, 60);
  const auto single = run(chains(1));
  write_tables(*single, result_columns(*single), numbered_names(*single), "one", {});
  const auto pooled = run(chains(2));
  write_tables(*pooled, result_columns(*pooled), numbered_names(*pooled), "two", {});
  const std::string one = read_file("one/probes.tsv"), two = read_file("two/probes.tsv");
  EXPECT_EQ(one.find("_rhat"), std::string::npos);
  const std::string header = two.substr(0, two.find('\n'));
  // The R-hat follows the mean, SD and probability of its own column.
  EXPECT_NE(header.find("\tEFFECT02_1_vs_2_mean\tEFFECT02_1_vs_2_sd\tEFFECT02_1_vs_2_prob\tEFFECT02_1_vs_2_rhat\t"),
            std::string::npos)
      << header;
  const auto count = [](const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(header, "_rhat"), result_columns(*pooled).size());
  // Two leading fields and four for each result column make 2 + 4n fields, and so 1 + 4n tabs:
  // with 5 columns, 22 fields and 21 tabs.
  EXPECT_EQ(count(header, "\t"), 1 + 4 * result_columns(*pooled).size());  // after id and ave_expr
}

}  // namespace
}  // namespace velix::testing
