// The tables' prob from the draws: the conditional tails averaged over a
// chain against posterior tails computed exactly, deep in the tail, for one
// probe whose residual variance has a conjugate posterior.
#include "sampler/conditional_tails.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/result_columns.h"
#include "sampler/gibbs_sampler.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

// One probe on `y.size()` arrays of one residual group, with either a
// two-level effect (level 1 on the first `first_level` arrays) or one
// covariate x under a flat prior; no array effects (they stay 0).
std::unique_ptr<AnalysisState> one_probe(const std::vector<double>& y, int first_level, const std::vector<double>& x) {
  auto state = std::make_unique<AnalysisState>();
  AnalysisState& s = *state;
  s.n_probes = 1;
  s.n_arrays = static_cast<int>(y.size());
  const bool covariate = !x.empty();
  s.n_discrete = covariate ? 0 : 1;
  s.n_continuous = covariate ? 1 : 0;
  s.n_effects = 1;
  s.effect_levels[1] = covariate ? 1 : 2;
  s.effect_output[1] = 1;
  s.n_levels_total = covariate ? 0 : 2;
  s.n_solution_columns = s.n_levels_total + s.n_continuous;
  s.n_residual_groups = 1;
  s.conditional_tails = true;
  size_array_tables(s);
  s.expr.resize(1, s.n_arrays);
  double sum = 0.0, sum_sq = 0.0;
  for (int a = 1; a <= s.n_arrays; ++a) {
    s.expr.at(1, a) = y[static_cast<std::size_t>(a - 1)];
    if (covariate) {
      const double v = x[static_cast<std::size_t>(a - 1)];
      s.design[a][1] = v;
      sum += v;
      sum_sq += v * v;
    } else {
      s.design[a][1] = a <= first_level ? 1 : 2;
    }
    s.design[a][2] = 1;
  }
  s.cov_sd_out[1] = std::sqrt((sum_sq - sum * sum / s.n_arrays) / (s.n_arrays - 1));
  allocate_tables(s, count_result_columns(s));
  set_starting_values(s);
  return state;
}

// The conditional of the reported quantity given the residual variance v,
// and the log of the variance's marginal posterior density (up to a
// constant) in u = log v.
struct Conjugate {
  std::function<void(double v, double& mean, double& sd)> conditional;
  std::function<double(double u)> log_density;
};

// P(quantity < 0), P(quantity > 0) and P(|quantity| > bound): the
// conditional tails integrated over u on a fine grid.
struct Tails {
  double below, above, beyond;
};
Tails exact_tails(const Conjugate& c, double bound) {
  const double lo = -40.0, hi = 40.0, h = 1e-3;
  double peak = -INFINITY;
  for (double u = lo; u <= hi; u += h) peak = std::max(peak, c.log_density(u));
  Tails t{0.0, 0.0, 0.0};
  double total = 0.0;
  for (double u = lo; u <= hi; u += h) {
    const double w = std::exp(c.log_density(u) - peak);
    double mean, sd;
    c.conditional(std::exp(u), mean, sd);
    const auto upper = [&](double at, double m) { return 0.5 * std::erfc((at - m) / (sd * std::sqrt(2.0))); };
    t.below += w * upper(0.0, -mean);
    t.above += w * upper(0.0, mean);
    t.beyond += w * (upper(bound, mean) + upper(bound, -mean));
    total += w;
  }
  return {t.below / total, t.above / total, t.beyond / total};
}

// The chain: the effect drawn by the plain sampler, the residual variance
// exactly from its full conditional under the flat prior, SSE / chi-square(n - 2);
// returns the averaged conditional tails of result column 1 after a burn-in
// that leaves the starting variance of 1 behind.
Tails chain_tails(AnalysisState& s, int iterations, std::uint64_t seed) {
  const int burn_in = 100;
  MersenneUniforms uniforms(seed);
  PlainSampler sampler(uniforms);
  std::mt19937_64 engine(seed);
  std::chi_squared_distribution<double> chi_square(s.n_arrays - 2);
  const std::vector<ResultColumn> columns = result_columns(s);
  for (int it = -burn_in; it < iterations; ++it) {
    if (s.n_discrete == 1)
      sampler.draw_discrete_effect(s, 1);
    else
      sampler.draw_continuous_effect(s, 1);
    double sse = 0.0;
    for (int a = 1; a <= s.n_arrays; ++a) {
      const double fit =
          s.n_discrete == 1 ? s.solution.at(1, s.level_code(a, 1)) : s.solution.at(1, 1) * s.covariate(a, 1);
      sse += (s.expr.at(1, a) - fit) * (s.expr.at(1, a) - fit);
    }
    s.residual_variance.at(1, 1) = sse / chi_square(engine);
    if (it >= 0) accumulate_conditional_tails(s, columns, 1, 1);
  }
  const double n = iterations;
  return {s.tail_below_sum.at(1, 1) / n, s.tail_above_sum.at(1, 1) / n, s.beyond_ratio_sum.at(1, 1) / n};
}

double noise(int a) { return 0.05 * std::sin(2.3 * a) + 0.03 * std::cos(5.1 * a * a); }

// Level 1 minus level 2, each with a N(0, tau^2) prior, on n + n arrays,
// and its exact tails: given v each level is normal, and v's marginal is the
// product of the two levels' marginal likelihoods y_l ~ N(0, v I + tau^2 1 1').
struct LevelPairCase {
  int per_level;
  double difference;
  int iterations;
  std::vector<std::uint64_t> seeds;
  double factor;  // the drawn tail below 0 lies within exact / factor .. exact * factor
};

void PrintTo(const LevelPairCase& c, std::ostream* out) {
  *out << c.per_level << " + " << c.per_level << " arrays, " << c.iterations << " iterations";
}

class LevelPairTails : public ::testing::TestWithParam<LevelPairCase> {};

TEST_P(LevelPairTails, AreItsExactPosteriorTailsBelowOneOverTheDraws) {
  const LevelPairCase& k = GetParam();
  const int n1 = k.per_level, n2 = k.per_level;
  const double tau2 = 4.0;
  std::vector<double> y;
  for (int a = 1; a <= n1 + n2; ++a) y.push_back((a <= n1 ? 1.0 + k.difference : 1.0) + noise(a));
  double t[2] = {0.0, 0.0}, ss[2] = {0.0, 0.0};
  for (int a = 0; a < n1 + n2; ++a) {
    t[a < n1 ? 0 : 1] += y[static_cast<std::size_t>(a)];
    ss[a < n1 ? 0 : 1] += y[static_cast<std::size_t>(a)] * y[static_cast<std::size_t>(a)];
  }
  const double n[2] = {static_cast<double>(n1), static_cast<double>(n2)};
  Conjugate c;
  c.conditional = [&](double v, double& mean, double& sd) {
    double var = 0.0;
    mean = 0.0;
    for (int l = 0; l < 2; ++l) {
      const double precision = n[l] / v + 1.0 / tau2;
      mean += (l == 0 ? 1.0 : -1.0) * (t[l] / v) / precision;
      var += 1.0 / precision;
    }
    sd = std::sqrt(var);
  };
  c.log_density = [&](double u) {
    const double v = std::exp(u);
    double log_p = u;  // the flat prior on v, in u = log v
    for (int l = 0; l < 2; ++l) {
      const double big = v + n[l] * tau2;
      log_p += -0.5 * ((n[l] - 1.0) * u + std::log(big)) - (ss[l] - tau2 * t[l] * t[l] / big) / (2.0 * v);
    }
    return log_p;
  };
  const Tails exact = exact_tails(c, 0.8 * k.difference);
  ASSERT_LT(exact.below, 0.2 / k.iterations) << "the case reaches below one over the draws";
  EXPECT_GT(exact.beyond, 0.05);
  EXPECT_LT(exact.beyond, 0.95);
  for (std::uint64_t seed : k.seeds) {
    SCOPED_TRACE(seed);
    auto s = one_probe(y, n1, {});
    s->effect_variance[1] = tau2;
    s->ratio_lower_bound = std::exp2(0.8 * k.difference);
    const Tails drawn = chain_tails(*s, k.iterations, seed);
    EXPECT_GT(drawn.below, exact.below / k.factor) << drawn.below << " vs " << exact.below;
    EXPECT_LT(drawn.below, exact.below * k.factor) << drawn.below << " vs " << exact.below;
    EXPECT_NEAR(drawn.below + drawn.above, 1.0, 1e-12);
    EXPECT_NEAR(drawn.beyond, exact.beyond, 0.01) << "the probability beyond the ratio bound";
  }
}

// Deep in the tail with 64 arrays (3e-8, 150 times below one over the
// draws); and what 5000 draws reach on 12 arrays, where the residual
// variance is known poorly (4e-5): docs/tables.md cites both.
INSTANTIATE_TEST_SUITE_P(ConditionalTails, LevelPairTails,
                         ::testing::Values(LevelPairCase{32, 0.06, 200000, {11}, 1.1},
                                           LevelPairCase{6, 0.2, 5000, {1, 2, 3, 4, 5, 6}, 2.0}));

// A covariate's coefficient under a flat prior on 48 arrays: given v it is
// N(Sxy / Sxx, v / Sxx), and v's marginal is v^-(n - 1) / 2 exp(-R / 2v),
// R the least-squares residual sum of squares.
TEST(ConditionalTails, ACovariatesTailsAreItsExactPosteriorTails) {
  const int arrays = 48;
  const double slope = -0.004;
  std::vector<double> x, y;
  for (int a = 1; a <= arrays; ++a) {
    x.push_back(0.5 * (a - 12.5));
    y.push_back(slope * x.back() + noise(a));
  }
  auto s = one_probe(y, 0, x);
  double sxx = 0.0, sxy = 0.0, syy = 0.0;
  for (int a = 0; a < arrays; ++a) {
    sxx += x[static_cast<std::size_t>(a)] * x[static_cast<std::size_t>(a)];
    sxy += x[static_cast<std::size_t>(a)] * y[static_cast<std::size_t>(a)];
    syy += y[static_cast<std::size_t>(a)] * y[static_cast<std::size_t>(a)];
  }
  const double r = syy - sxy * sxy / sxx;
  // The ratio over two covariate SDs: a bound at 90% of the fitted change.
  const double two_sd_change = std::fabs(2.0 * s->cov_sd_out[1] * sxy / sxx);
  s->ratio_lower_bound = std::exp2(0.9 * two_sd_change);
  Conjugate c;
  c.conditional = [&](double v, double& mean, double& sd) {
    mean = sxy / sxx;
    sd = std::sqrt(v / sxx);
  };
  c.log_density = [&](double u) { return u - 0.5 * (arrays - 1) * u - r / (2.0 * std::exp(u)); };
  const Tails exact = exact_tails(c, 0.9 * two_sd_change / (2.0 * s->cov_sd_out[1]));
  const int iterations = 200000;
  const Tails drawn = chain_tails(*s, iterations, 5);
  ASSERT_LT(exact.above, 1e-2 / iterations);
  EXPECT_NEAR(drawn.above / exact.above, 1.0, 0.1) << drawn.above << " vs " << exact.above;
  EXPECT_NEAR(drawn.below + drawn.above, 1.0, 1e-12);
  EXPECT_NEAR(drawn.beyond, exact.beyond, 0.01);
  EXPECT_GT(exact.beyond, 0.05);
  EXPECT_LT(exact.beyond, 0.95);
}

// The chain is the same with the tails kept: every result file of a run
// with them is the run's without them, byte for byte, for either sampler
// and any number of threads; and the tails are the same bits too.
TEST(ConditionalTails, KeepingThemChangesNoDrawAndNoResultFile) {
  ScratchDir scratch;
  const std::string simulate = std::string(VELIX_SIMULATOR) +
                               " --out . --probes 1500 --files 2 --arrays-per-file 5 --levels 1,3 --covariates 1"
                               " --groups 2 --group-sd 0.2,0.3 --de-fraction 0.2 --burn-in 20 --sampling 60 --seed 9"
                               " > /dev/null";
  ASSERT_EQ(std::system(simulate.c_str()), 0);
  const std::vector<std::string> files = {"VARIANCES.vlx",         "OVERALL_MEANS.vlx",     "OVERALL_SD.vlx",
                                          "OVERALL_PROB.vlx",      "OVERALL_RATIOS.vlx",    "D_EFFECT01.vlx",
                                          "D_EFFECT02_01vs02.vlx", "D_EFFECT02_02vs03.vlx", "C_EFFECT03.vlx"};
  const auto run = [&](bool tails, bool plain, int threads, std::map<std::string, std::string>& written) {
    auto state = std::make_unique<AnalysisState>();
    state->conditional_tails = tails;
    RunOptions options;
    options.plain_sampler = plain;
    options.threads = threads;
    EXPECT_TRUE(run_here("params.txt", *state, options).ok);
    for (const std::string& file : files) {
      written[file] = read_file(file);
      EXPECT_FALSE(written[file].empty()) << file;
    }
    return state;
  };
  std::map<std::string, std::string> without, with;
  run(false, false, 2, without);
  const auto reference = run(true, true, 1, with);
  EXPECT_EQ(with, without) << "the plain sampler with the tails";
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    with.clear();
    const auto fast = run(true, false, threads, with);
    EXPECT_EQ(with, without);
    for (ProbeTable AnalysisState::*sums :
         {&AnalysisState::tail_below_sum, &AnalysisState::tail_above_sum, &AnalysisState::beyond_ratio_sum}) {
      const ProbeTable &a = (*reference).*sums, &b = (*fast).*sums;
      ASSERT_EQ(a.n_columns(), b.n_columns());
      EXPECT_EQ(std::memcmp(a.column(1), b.column(1), sizeof(double) * a.n_probes() * a.n_columns()), 0);
    }
  }
}

}  // namespace
}  // namespace velix::testing
