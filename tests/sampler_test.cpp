// The plain Gibbs sampler against values worked out here from the model's
// full conditionals, the order of the result columns, and recovery of
// simulated truth.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/result_columns.h"
#include "diagnostics/settling_length.h"
#include "input/input_files.h"
#include "sampler/gibbs_sampler.h"
#include "sampler/variates.h"
#include "tests/scripted_uniforms.h"
#include "tests/small_case.h"

namespace velix::testing {
namespace {

// The small case with a zero level code (array 3) and a zero covariate value
// (array 4): 3 probes, 8 arrays, effects 1 (one level), 2 (two levels, global
// levels 2 and 3) and covariate 3, residual groups of arrays 1-4 and 5-8.
std::unique_ptr<AnalysisState> tiny_model(int burn_in = 0) {
  // Builds small analyses, runs the sampler on them and compares its tables with numbers worked
  // out by other means. tiny_model reads the input files into an AnalysisState, which the sampler,
  // the trace and the result columns then share. One test replays a script of uniforms, so that
  // every draw is known in advance; others run whole chains or lay out columns from a state filled
  // by hand. A larger simulated data set checks the posterior means against the known truth. The
  // tables of the state count from 1, the arrays worked out in the tests mostly from 0.
  SmallCase input;
  // A model line holds the level of effect 1, the level of effect 2, the covariate and the
  // residual group. The lines count from 0 here, so index 2 is array 3.
  input.model[2] = "1 0 -0.2 1";
  input.model[3] = "1 2 0 1";
  input.params[17] = std::to_string(burn_in);
  input.write();
  auto s = std::make_unique<AnalysisState>();
  s->parameter_file_name = "params.txt";
  read_parameter_file(*s);
  read_model_file(*s);
  read_data_files(*s);
  // result_columns works from the effects, levels and groups held in the state, so the tables can
  // be sized only after the files have been read.
  allocate_tables(*s, static_cast<int>(result_columns(*s).size()));
  set_starting_values(*s);
  return s;
}

void expect_close(double expected, double actual, const std::string& what) {
  // The tolerance is absolute near zero and relative for large values: 1e-12 for an expected 0,
  // about 1e-9 for 1000.
  EXPECT_NEAR(actual, expected, 1e-12 * (1.0 + std::fabs(expected))) << what;
}

// One iteration worked out probe by probe from the full residual e = y - mean:
// each conditional adds its own term back to e.
TEST(PlainSampler, OneIterationMatchesTheFullConditionals) {
  ScratchDir scratch;
  auto s = tiny_model();
  const int P = 3, A = 8;
  // Level 1 belongs to effect 1, so effect 2 starts at 2. The 0 of array 3 means no level of
  // effect 2, and that array enters neither level's sum below.
  const int level[A] = {2, 3, 0, 3, 2, 3, 2, 3};  // global level of effect 2 per array
  const double x[A] = {0.5, 0.3, -0.2, 0.0, 0.4, -0.3, 0.2, 0.6};
  const int group[A] = {1, 1, 1, 1, 2, 2, 2, 2};

  // Filled in the very order in which the sampler must ask for its uniforms. Moving one of the
  // loops below therefore changes the script and not just the arithmetic.
  std::vector<double> script;
  auto deviate = [&script](double u) {
    script.push_back(u);
    return normal_from_uniform(u);
  };
  // A variance draw takes two uniforms. With 0.5 and 1e-300 the chi-square variate is expected to
  // equal its degrees of freedom, so the variance drawn is the sum of squares over those degrees
  // of freedom, which the caller passes as scale.
  auto chin = [&script](double scale) {
    script.push_back(0.5);
    script.push_back(1e-300);
    return scale;
  };
  std::vector<double> y(P * A);
  for (int p = 0; p < P; ++p)
    for (int a = 0; a < A; ++a) y[p * A + a] = s->expr.at(p + 1, a + 1);

  // Starting values: array effects 0, solutions 0, all variances 1.
  double array_effect[A], mu[P], level_value[P][4] = {}, slope[P];
  // All solutions are still 0, so the conditional mean is the plain mean over the 3 probes; with a
  // residual variance of 1 its variance is 1/3.
  for (int a = 0; a < A; ++a) {
    double sum = 0.0;
    for (int p = 0; p < P; ++p) sum += y[p * A + a];
    array_effect[a] = sum / P + deviate(0.2 + 0.05 * a) * std::sqrt(1.0 / P);
  }
  // The prior variance of 1 adds one unit of precision to the 8 arrays, so the sum is divided by 9
  // and the deviate by 3. The array effects taken off are the ones just drawn, not the starting
  // values.
  for (int p = 0; p < P; ++p) {
    double sum = 0.0;
    for (int a = 0; a < A; ++a) sum += y[p * A + a] - array_effect[a];
    mu[p] = sum / (1.0 + A) + deviate(0.3 + 0.1 * p) / std::sqrt(1.0 + A);
  }
  // Both levels of a probe are drawn before the next probe. The precision starts at 1 for the
  // prior: level 2 has arrays 1, 5 and 7 and ends at 4, level 3 has arrays 2, 4, 6 and 8 and ends
  // at 5. The slope is not taken off because it is still 0 at this point.
  for (int p = 0; p < P; ++p)
    for (int j = 2; j <= 3; ++j) {
      double sum = 0.0, precision = 1.0;
      for (int a = 0; a < A; ++a)
        if (level[a] == j) sum += y[p * A + a] - array_effect[a] - mu[p], precision += 1.0;
      level_value[p][j] = sum / precision + deviate(0.35 + 0.1 * p + 0.05 * j) / std::sqrt(precision);
    }
  for (int p = 0; p < P; ++p) {
    double sum = 0.0, precision = 1.0;
    // level_value[p][0] stays 0 from its initialiser, so array 3 needs no test of its own here.
    // The squares of x add up to 1.03, which makes the precision 2.03; array 4, with x = 0, adds
    // nothing to either sum.
    for (int a = 0; a < A; ++a)
      sum += x[a] * (y[p * A + a] - array_effect[a] - mu[p] - level_value[p][level[a]]), precision += x[a] * x[a];
    slope[p] = sum / precision + deviate(0.6 + 0.1 * p) / std::sqrt(precision);
  }
  double ss[4] = {};
  for (int p = 0; p < P; ++p) {
    ss[1] += mu[p] * mu[p];
    ss[2] += level_value[p][2] * level_value[p][2] + level_value[p][3] * level_value[p][3];
    ss[3] += slope[p] * slope[p];
  }
  // A braced list is evaluated from left to right, so the draws enter the script for effects 1, 2
  // and 3 in turn. Each scale is the sum of squares plus the prior's share, over the number of
  // solutions plus 4 prior degrees of freedom: 3 + 4 for one level in 3 probes, 6 + 4 for two
  // levels.
  const double variance[4] = {0.0, chin((ss[1] + 4.0) / (3 + 4.0)), chin((ss[2] + 2.0) / (6 + 4.0)),
                              chin((ss[3] + 0.4) / (3 + 4.0))};
  double residual_variance[P][3];
  for (int g = 1; g <= 2; ++g)
    for (int p = 0; p < P; ++p) {
      double sse = 0.0;
      for (int a = 0; a < A; ++a) {
        if (group[a] != g) continue;
        // Every term has its new value by now, the slope included, so e is the full residual at
        // the end of the effect draws.
        const double e = y[p * A + a] - array_effect[a] - mu[p] - level_value[p][level[a]] - slope[p] * x[a];
        sse += e * e;
      }
      // Each group has four arrays; less 2, as a flat prior on the variance gives, that leaves 2
      // degrees of freedom.
      residual_variance[p][g] = chin(sse / 2.0);
    }

  // The three calls keep the order of an iteration: the residual variances need the effects just
  // drawn, and the sums take the values of both. Another order would replay the script into the
  // wrong draws or add up old values.
  ScriptedUniforms source(script);
  PlainSampler sampler(source);
  sampler.draw_effects(*s);
  sampler.draw_residual_variances(*s);
  sampler.accumulate(*s, result_columns(*s));
  // A draw too many or too few shows here, even where the values compared below happen to agree.
  EXPECT_EQ(source.used(), script.size());

  for (int a = 0; a < A; ++a)
    expect_close(array_effect[a], s->array_effect[a + 1], "array effect " + std::to_string(a + 1));
  for (int p = 0; p < P; ++p) {
    const std::string probe = "probe " + std::to_string(p + 1);
    expect_close(mu[p], s->solution.at(p + 1, 1), probe + " level 1");
    expect_close(level_value[p][2], s->solution.at(p + 1, 2), probe + " level 2");
    expect_close(level_value[p][3], s->solution.at(p + 1, 3), probe + " level 3");
    // A covariate has one solution per probe, placed after all the levels, here in column 4.
    expect_close(slope[p], s->solution.at(p + 1, 4), probe + " slope");
    for (int g = 1; g <= 2; ++g)
      expect_close(residual_variance[p][g], s->residual_variance.at(p + 1, g), probe + " residual variance");
    // The first sampling iteration's accumulation: columns 1 (level 1), 2
    // (level 2 - level 3), 3 (slope), 4 and 5 (variances), 6 (their difference).
    expect_close(level_value[p][2] - level_value[p][3], s->col_sum.at(p + 1, 2), probe + " sum of column 2");
    // After a single accumulation a column's sum is the value itself and its sum of squares is the
    // square, so no earlier iteration has to be allowed for.
    const double difference = residual_variance[p][1] - residual_variance[p][2];
    expect_close(difference * difference, s->col_sum_sq.at(p + 1, 6), probe + " sum of squares of column 6");
  }
  for (int k = 1; k <= 3; ++k)
    expect_close(variance[k], s->effect_variance[k], "variance of effect " + std::to_string(k));
  expect_close(variance[2], s->var_sum[2], "variance sum");
  expect_close(variance[2] * variance[2], s->var_sum_sq[2], "variance sum of squares");
}

TEST(PlainSampler, FlatPriorCovariatesHaveNoVarianceComponent) {
  ScratchDir scratch;
  SmallCase input;
  input.params[11] = "Flat";
  input.write();
  auto s = std::make_unique<AnalysisState>();
  s->parameter_file_name = "params.txt";
  // The parameter file alone is enough for the count. The two discrete effects have a variance
  // each; the covariate adds a third only under a normal prior, as setting the flag by hand shows.
  read_parameter_file(*s);
  EXPECT_EQ(n_variance_components(*s), 2);
  s->continuous_prior_normal = true;
  EXPECT_EQ(n_variance_components(*s), 3);
}

TEST(Chain, BurnInIterationsAreNotAccumulated) {
  ScratchDir scratch;
  auto s = tiny_model(2);
  MersenneUniforms uniforms;
  PlainSampler sampler(uniforms);
  VarianceTrace trace(*s);
  int last_iteration_calls = 0;
  std::FILE* screen = std::tmpfile();
  // The callback must run once in the whole chain of 12 iterations, not once for each sampling
  // iteration.
  run_chain(*s, result_columns(*s), sampler, trace, screen, [&] { ++last_iteration_calls; });
  // Closed before VARIANCES.vlx is counted, so that no record is still waiting in a buffer.
  trace.close();
  EXPECT_EQ(last_iteration_calls, 1);
  // 2 + 10 trace records; the variance sums hold 10 terms: each term is a
  // variance, so the sum of squares exceeds sum^2 / 10 and stays below sum^2.
  EXPECT_EQ(std::count(std::istreambuf_iterator<char>(std::ifstream("VARIANCES.vlx").rdbuf()), {}, '\n'), 12);
  EXPECT_GE(s->var_sum_sq[1] * 10, s->var_sum[1] * s->var_sum[1]);
  // A stream that was written to must be repositioned before it is read. The first line names
  // iteration 1, which belongs to the burn-in, so the screen counts those iterations too.
  std::rewind(screen);
  char line[64];
  ASSERT_TRUE(std::fgets(line, sizeof line, screen));
  EXPECT_STREQ(line, " Iteration            1\n");
  std::fclose(screen);
}

TEST(ResultColumns, OrderOfTheColumns) {
  AnalysisState s;
  s.n_discrete = 3;
  s.n_continuous = 2;
  s.n_effects = 5;
  // Entry 0 is unused. Effects 1 to 3 take solutions 1-3, 4 and 5-7, and the covariates 4 and 5
  // follow at 8 and 9, whether or not an effect has an output flag.
  s.effect_levels = {0, 3, 1, 3, 1, 1};
  s.effect_output = {0, 0, 1, 1, 0, 1};
  s.n_levels_total = 7;
  s.n_residual_groups = 3;
  struct Expected {
    ColumnKind kind;
    int effect, first, second, solution_a, solution_b, covariate_rank;
  };
  // Effects 1 and 4 have flag 0 and give no column. One level gives one column, three levels give
  // the pairs 1-2, 1-3 and 2-3, and three residual groups give three variances and three pairs: 1
  // + 3 + 1 + 3 + 3 = 11.
  const Expected expected[] = {
      {ColumnKind::single_level, 2, 1, 0, 4, 0, 0},  // effect 1 (flag 0) still uses columns 1-3
      {ColumnKind::level_pair, 3, 1, 2, 5, 6, 0},        {ColumnKind::level_pair, 3, 1, 3, 5, 7, 0},
      {ColumnKind::level_pair, 3, 2, 3, 6, 7, 0},        {ColumnKind::covariate, 5, 1, 0, 9, 0, 1},
      {ColumnKind::residual_variance, 0, 1, 0, 0, 0, 0}, {ColumnKind::residual_variance, 0, 2, 0, 0, 0, 0},
      {ColumnKind::residual_variance, 0, 3, 0, 0, 0, 0}, {ColumnKind::residual_pair, 0, 1, 2, 0, 0, 0},
      {ColumnKind::residual_pair, 0, 1, 3, 0, 0, 0},     {ColumnKind::residual_pair, 0, 2, 3, 0, 0, 0},
  };
  const std::vector<ResultColumn> columns = result_columns(s);
  ASSERT_EQ(columns.size(), std::size(expected));
  EXPECT_EQ(count_result_columns(s), static_cast<int>(std::size(expected)));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ResultColumn& c = columns[i];
    const Expected& e = expected[i];
    EXPECT_TRUE(c.kind == e.kind && c.effect == e.effect && c.first == e.first && c.second == e.second &&
                c.solution_a == e.solution_a && c.solution_b == e.solution_b && c.covariate_rank == e.covariate_rank)
        << "column " << i + 1;
  }
  s.n_residual_groups = 1;
  // A single group leaves no pair to compare, so the list ends with the variance itself.
  EXPECT_EQ(result_columns(s).back().kind, ColumnKind::residual_variance);
}

// Probe lines of an overall result file: the probe number, then one value per column.
std::vector<std::vector<double>> probe_rows(const std::string& name) {
  std::vector<std::vector<double>> rows;
  std::ifstream in(name);
  for (std::string line; std::getline(in, line);) {
    // The probe number is right-aligned in the first 15 characters. A line counts only if these
    // hold nothing but blanks and digits and the last of them is a digit, which passes over
    // headings and blank lines.
    if (line.size() < 15 || line.find_first_not_of(" 0123456789") < 15 || !std::isdigit(line[14])) continue;
    std::istringstream fields(line);
    std::vector<double> row;
    for (double v; fields >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

TEST(Recovery, PosteriorMeansFindTheSimulatedDifferences) {
  ScratchDir scratch;
  // The fixed seed gives the same data on each run of the test. The simulator writes into the
  // scratch folder, where params.txt and truth.txt are then read.
  const std::string command = std::string(VELIX_SIMULATOR) +
                              " --out . --probes 300 --files 2 --arrays-per-file 6 --levels 1,2 --covariates 1"
                              " --groups 2 --group-sd 0.2,0.35 --de-fraction 0.2 --de-size 1.5 --burn-in 100"
                              " --sampling 400 --seed 7 > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const RunResult run = run_here("params.txt");
  ASSERT_TRUE(run.ok) << run.error;

  // Columns: 1 probe mean, 2 treatment difference, 3 slope, residual variances after.
  const auto means = probe_rows("OVERALL_MEANS.vlx"), sds = probe_rows("OVERALL_SD.vlx");
  // The two sizes guard the indexing by p - 1 below, which takes the rows to be in probe order
  // without gaps.
  ASSERT_EQ(means.size(), 300u);
  ASSERT_EQ(sds.size(), 300u);
  std::ifstream truth("truth.txt");
  int within = 0, probes = 0, de_found = 0, de_probes = 0;
  for (std::string line; std::getline(truth, line);) {
    if (line.empty() || line[0] == '#' || line.rfind("probe", 0) == 0) continue;
    std::istringstream fields(line);
    std::vector<double> t;
    for (double v; fields >> v;) t.push_back(v);
    const int p = static_cast<int>(t[0]);
    // Entry 0 of a row is the probe number, so [2] is result column 2. In a truth line the probe
    // comes first, the mark of a real difference second and the true difference last.
    const double true_difference = t.back(), mean = means[p - 1][2], sd = sds[p - 1][2];
    ++probes;
    within += std::fabs(mean - true_difference) <= 3.0 * sd;
    // The share found is measured against the probes simulated with a difference, not against all
    // 300.
    if (t[1] == 1.0) ++de_probes, de_found += std::fabs(mean) > 2.0 * sd;
  }
  ASSERT_EQ(probes, 300);
  // 270 of the 300 probes are enough, so a few misses by chance do not fail the test.
  EXPECT_GE(within, 0.9 * probes);
  EXPECT_GE(de_found, 0.9 * de_probes);
}

}  // namespace
// A chain whose results never settle runs to its cap, and says what held it
// at its last judgement in the words a user reads.
TEST(Chain, ASettlingChainAtItsCapSaysWhatHadNotSettled) {
  ScratchDir scratch;
  auto s = tiny_model(2);
  // These replace the 2 and 10 iterations that came from the input files and serve as the caps of
  // the chain, so they are set before the chain is run.
  s->burn_in = 200;
  s->n_sampling = 300;
  s->warnings.show_on(nullptr);
  const std::vector<ResultColumn> columns = result_columns(*s);
  MersenneUniforms uniforms;
  PlainSampler sampler(uniforms);
  VarianceTrace trace(*s);
  // No Monte Carlo error is small enough against a bound of 0.
  SettlingLength length(*s, columns, trace,
                        {.min_burn_in = 100, .min_sampling = 100, .sampling_round = 50, .mean_error = 0.0});
  // Both callbacks do nothing here; handing over length is what brings the judgement of settling
  // into the chain.
  run_chain(
      *s, columns, sampler, trace, [](int, int) {}, [] {}, &length);
  trace.close();
  EXPECT_EQ(s->n_sampling, 300);
  EXPECT_NE(length.unsettled().find("the posterior mean of the contrast "), std::string::npos) << length.unsettled();
  // Only the start of the sentence is compared, because which mean is named after it depends on
  // the draws.
  EXPECT_EQ(length.sampling_reason().rfind("the sampling ran to its cap of 300 iterations, where at its last "
                                           "judgement the posterior mean of ",
                                           0),
            0u)
      << length.sampling_reason();
}

}  // namespace velix::testing
