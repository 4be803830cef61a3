// What the run learns from its own draws once the chain is done: the
// least-squares yardstick, the collapse of an effect, the variance trace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/result_columns.h"
#include "diagnostics/least_squares.h"
#include "diagnostics/shrinkage_check.h"
#include "diagnostics/trace_check.h"
#include "input/input_files.h"
#include "tests/small_case.h"

namespace velix::testing {
namespace {

constexpr int n_probes = 12;

// The small case on 12 probes with a third discrete effect (a batch) beside
// the treatment: model lines "1 treatment batch covariate group".
SmallCase with_batch(const std::vector<int>& batches) {
  SmallCase input;
  input.params[5] = std::to_string(n_probes);
  input.a.assign(n_probes, "0 0 0 0");
  input.b.assign(n_probes, "0 0 0 0");
  input.params[7] = "3";
  input.params.insert(input.params.begin() + 10, "2 1 0.5 4.0");
  const int treatment[8] = {1, 2, 1, 2, 1, 2, 1, 2};
  const double covariate[8] = {0.5, 0.3, -0.2, 0.1, 0.4, -0.3, 0.2, 0.6};
  input.model.clear();
  for (int a = 0; a < 8; ++a)
    input.model.push_back("1 " + std::to_string(treatment[a]) + " " + std::to_string(batches[a]) + " " +
                          std::to_string(covariate[a]) + " " + (a < 4 ? "1" : "2"));
  return input;
}

std::unique_ptr<AnalysisState> read_case(const SmallCase& input) {
  input.write();
  auto s = std::make_unique<AnalysisState>();
  s->parameter_file_name = "params.txt          ";
  s->warnings.show_on(nullptr);
  read_parameter_file(*s);
  read_model_file(*s);
  read_data_files(*s);
  return s;
}

// Solution columns: 1 mean, 2-3 treatment, 4-5 batch, 6 covariate.
// Probes 1 to 10 follow the model exactly, with treatment difference 1.4 p;
// probes 11 and 12 have no treatment difference and noise of SD about 1.
void model_data(AnalysisState& s) {
  const double noise[8] = {1.1, 0.9, -1.0, -1.2, -0.8, -1.1, 1.0, 1.2};
  for (int a = 1; a <= s.n_arrays; ++a) s.array_effect[a] = 0.1 * a - 0.4;
  for (int p = 1; p <= s.n_probes; ++p) {
    const bool noisy = p > 10;
    const double t = noisy ? 0 : 0.7 * p;
    const double values[7] = {0, 8.0 + p, t, -t, 0.3, -0.2, 0.5 - p};
    for (int a = 1; a <= s.n_arrays; ++a)
      s.expr.at(p, a) = s.array_effect[a] + values[s.level_code(a, 1)] + values[s.level_code(a, 2)] +
                        values[s.level_code(a, 3)] + values[6] * s.covariate(a, 1) + (noisy ? noise[a - 1] : 0);
  }
}

TEST(LeastSquares, RecoversTheDifferencesOfExactData) {
  ScratchDir scratch;
  auto s = read_case(with_batch({1, 1, 2, 1, 2, 2, 1, 2}));
  ASSERT_EQ(s->n_solution_columns, 6);
  model_data(*s);
  const LeastSquaresFit fit(*s);
  EXPECT_TRUE(fit.estimable(2, 3));
  EXPECT_TRUE(fit.estimable(4, 5));
  EXPECT_FALSE(fit.estimable(1, 2));  // the mean against a level: not separable
  EXPECT_EQ(fit.residual_df(), 4);    // 8 arrays, rank 4
  for (int p = 1; p <= 10; ++p) {
    EXPECT_NEAR(fit.value(*s, p, 2) - fit.value(*s, p, 3), 1.4 * p, 1e-9) << p;
    EXPECT_NEAR(fit.value(*s, p, 4) - fit.value(*s, p, 5), 0.5, 1e-9) << p;
    EXPECT_NEAR(fit.value(*s, p, 6), 0.5 - p, 1e-9) << p;
    EXPECT_NEAR(fit.residual_variance(*s, p), 0, 1e-9) << p;
  }
  // The noise has a residual variance, and the treatment difference's
  // variance factor is at least that of two means of four arrays.
  EXPECT_GT(fit.residual_variance(*s, 11), 0.3);
  EXPECT_GE(fit.difference_variance(2, 3), 0.5 - 1e-12);
}

TEST(LeastSquares, ABatchThatIsTheTreatmentLeavesNeitherEstimable) {
  ScratchDir scratch;
  auto s = read_case(with_batch({1, 2, 1, 2, 1, 2, 1, 2}));
  const LeastSquaresFit fit(*s);
  EXPECT_FALSE(fit.estimable(2, 3));
  EXPECT_FALSE(fit.estimable(4, 5));
}

// Posterior sums that put probe p's treatment difference at shrink[p-1] times
// its least-squares value and the batch difference at its own.
void set_posterior(AnalysisState& s, const std::vector<ResultColumn>& columns, const LeastSquaresFit& fit,
                   const std::vector<double>& shrink) {
  allocate_tables(s, static_cast<int>(columns.size()));
  s.n_sampling = 10;
  for (std::size_t m = 0; m < columns.size(); ++m) {
    const ResultColumn& c = columns[m];
    if (c.kind != ColumnKind::level_pair) continue;
    for (int p = 1; p <= s.n_probes; ++p) {
      const double ls = fit.value(s, p, c.solution_a) - fit.value(s, p, c.solution_b);
      s.col_sum.at(p, static_cast<int>(m) + 1) = 10 * ls * (c.effect == 2 ? shrink[p - 1] : 1.0);
    }
  }
}

TEST(Shrinkage, MedianOverTheProbesThatStandOutAndTheCollapseWarning) {
  ScratchDir scratch;
  auto s = read_case(with_batch({1, 1, 2, 1, 2, 2, 1, 2}));
  model_data(*s);
  const std::vector<ResultColumn> columns = result_columns(*s);
  const LeastSquaresFit fit(*s);

  // Sorted, probes 1 to 10 give 0.1 ... 0.4, 0.42 ... 0.9: median 0.41. The
  // noisy probes 11 and 12, at 5, would move it to 0.435.
  const std::vector<double> collapsed{0.9, 0.2, 0.45, 0.3, 0.4, 0.35, 0.8, 0.1, 0.42, 0.48, 5, 5};
  set_posterior(*s, columns, fit, collapsed);
  const ShrinkageFigure figure = median_shrinkage(*s, columns, fit, 2);
  EXPECT_NEAR(figure.median, 0.41, 1e-9);
  EXPECT_EQ(figure.probes, 10);
  check_shrinkage(*s, columns);
  ASSERT_EQ(s->warnings.all().size(), 1u);
  const std::string& text = s->warnings.all()[0];
  EXPECT_EQ(text.rfind("params.txt, line 10: discrete effect 2 (2 levels):", 0), 0u) << text;
  EXPECT_NE(text.find("median 0.41 "), std::string::npos) << text;
  EXPECT_NE(text.find("over the 10 probes"), std::string::npos) << text;
  EXPECT_NE(text.find("collapse"), std::string::npos) << text;
  EXPECT_NE(text.find("probes x levels = 24"), std::string::npos) << text;

  set_posterior(*s, columns, fit, std::vector<double>(n_probes, 0.95));
  check_shrinkage(*s, columns);
  EXPECT_EQ(s->warnings.all().size(), 1u);  // a median of 0.95: no new warning

  // velix run names the effect as its sheet does, and the file where the user finds it.
  s->names.design.effect_names = {"mean", "condition", "batch"};
  s->names.input_folder = "res/input";
  set_posterior(*s, columns, fit, collapsed);
  check_shrinkage(*s, columns);
  ASSERT_EQ(s->warnings.all().size(), 2u);
  EXPECT_EQ(s->warnings.all()[1].rfind("res/input/params.txt, line 10: discrete effect condition (2 levels):", 0), 0u)
      << s->warnings.all()[1];

  // From a sheet: the option names the effect, and advice fits its prior:
  // a free component is to be held; a held one, too small, to be widened.
  s->names.sheet_file = "sheet.tsv";
  check_shrinkage(*s, columns);
  ASSERT_EQ(s->warnings.all().size(), 3u);
  EXPECT_EQ(s->warnings.all()[2].rfind("--effect condition: discrete effect condition (2 levels):", 0), 0u)
      << s->warnings.all()[2];
  EXPECT_NE(s->warnings.all()[2].find("Hold the component (a prior df far above probes x levels = 24) and run again: "
                                      "--prior condition=0.5,24000"),
            std::string::npos)
      << s->warnings.all()[2];
  s->prior_df[2] = 1e6;
  check_shrinkage(*s, columns);
  ASSERT_EQ(s->warnings.all().size(), 4u);
  const std::string& held = s->warnings.all()[3];
  EXPECT_EQ(held.find("Hold the component"), std::string::npos) << held;
  EXPECT_NE(held.find("its variance component is held by its prior at scale 0.5, too small for them; "),
            std::string::npos)
      << held;
  EXPECT_NE(held.find("--prior condition=SCALE,1e+06"), std::string::npos) << held;

  // Nine probes that stand out are too few to judge.
  for (int a = 1; a <= s->n_arrays; ++a) s->expr.at(10, a) = s->expr.at(11, a);
  EXPECT_TRUE(std::isnan(median_shrinkage(*s, columns, fit, 2).median));
}

TEST(Shrinkage, AnEffectWithoutEstimableDifferencesIsNotJudged) {
  ScratchDir scratch;
  auto s = read_case(with_batch({1, 2, 1, 2, 1, 2, 1, 2}));
  model_data(*s);
  const std::vector<ResultColumn> columns = result_columns(*s);
  const LeastSquaresFit fit(*s);
  set_posterior(*s, columns, fit, std::vector<double>(n_probes, 0.1));
  EXPECT_TRUE(std::isnan(median_shrinkage(*s, columns, fit, 2).median));
  check_shrinkage(*s, columns);
  EXPECT_TRUE(s->warnings.all().empty());
}

// A trace of `n` rows of two columns: a steady one and `second`.
std::vector<double> two_columns(int n, const std::function<double(int, double)>& second) {
  std::mt19937_64 engine(5);
  std::normal_distribution<double> normal;
  std::vector<double> draws;
  double ar = 0;
  for (int i = 0; i < n; ++i) {
    ar = 0.97 * ar + normal(engine);
    draws.push_back(1.0 + 0.01 * normal(engine));
    draws.push_back(second(i, ar));
  }
  return draws;
}

TEST(VarianceTraceCheck, WarnsOfFewEffectiveDrawsAndOfAnUnsettledStart) {
  struct Case {
    const char* name;
    int n;
    std::function<double(int, double)> second;
    std::vector<std::string> expected;  // words of each warning, in order
  };
  const std::vector<Case> cases = {
      {"steady", 1000, [](int, double) { return 0.5; }, {}},
      {"short", 60, [](int i, double) { return 0.5 + 0.001 * (i % 2); }, {"column 1 ", "effective sample size"}},
      {"sticky",
       2000,
       [](int, double ar) { return 2 + 0.1 * ar; },
       {"column 2 (the variance component of effect 3): effective sample size", "run at least"}},
      {"drifting",
       4000,
       [](int i, double ar) { return 2 + 0.01 * ar + (i < 400 ? 1.0 : 0.0); },
       {"column 2 (the variance component of effect 3): Geweke z", "lengthen the burn-in"}},
  };
  for (const Case& c : cases) {
    AnalysisState s;
    s.warnings.show_on(nullptr);
    const TraceDraws draws{.effects = {1, 3}, .values = two_columns(c.n, c.second)};
    check_variance_trace(s, draws);
    std::string all;
    for (const std::string& w : s.warnings.all()) all += w + "\n";
    for (const std::string& words : c.expected) EXPECT_NE(all.find(words), std::string::npos) << c.name << ":\n" << all;
    if (c.expected.empty()) {
      EXPECT_EQ(all, "") << c.name;
    }
  }
}

// A component held by its prior barely moves: how slowly it mixes is no
// reason to run longer. One held less (below 10 x probes x levels = 2000
// here) is judged as any other.
TEST(VarianceTraceCheck, AHeldComponentIsNotAskedForMoreDraws) {
  const std::pair<double, bool> cases[] = {{1e6, false}, {2000.0, false}, {1500.0, true}, {4.0, true}};
  for (const auto& [df, warns] : cases) {
    AnalysisState s;
    s.warnings.show_on(nullptr);
    s.n_probes = 100;
    s.n_discrete = 3;
    s.effect_levels = {0, 1, 1, 2};
    s.prior_df = {0, 1e6, 1e6, df};
    check_variance_trace(s,
                         {.effects = {1, 3}, .values = two_columns(2000, [](int, double ar) { return 2 + 0.1 * ar; })});
    ASSERT_EQ(s.warnings.all().size(), warns ? 1u : 0u) << df;
    if (warns) {
      EXPECT_NE(s.warnings.all()[0].find("effect 3): effective sample size"), std::string::npos) << df;
    }
  }
}

}  // namespace
}  // namespace velix::testing
