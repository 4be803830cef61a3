// The tables' prob from the draws: the conditional tails, with the probe's
// effects and its residual variance integrated out, against posterior tails
// computed here another way (the probe's Gaussian linear model given the
// variance, integrated over the variance on a fine grid), deep in the tail:
// in one evaluation, on a crossed design with a confounded batch, and
// averaged over a chain.
#include "sampler/conditional_tails.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/result_columns.h"
#include "diagnostics/settling_length.h"
#include "sampler/gibbs_sampler.h"
#include "sampler/integrated_tails.h"
#include "sampler/posterior.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

// One probe: a two-level effect (level 1 or 2 per array) or a covariate,
// after a probe mean if `mean` and before a two-level batch if `batch`;
// residual group 1 has `prior` and the variance drawn, group 2 (where
// `group` says so) a fixed variance.
struct Probe {
  std::string name;
  std::vector<double> y;
  std::vector<int> level;  // empty: the effect is the covariate x
  std::vector<double> x;
  std::vector<int> group;  // empty: every array in group 1
  std::vector<int> batch;  // empty: no batch; else its level (1 or 2) per array
  bool mean = false;
  bool normal_prior = false;  // of the covariate
  ResidualPrior prior;        // of group 1
  double fixed_variance = 0.04;
  double mean_variance = 100.0, effect_variance = 4.0;
  double bound = 0.0;     // the ratio bound, in the quantity's units
  int unused_levels = 0;  // levels of an unreported first effect that no array has (without a mean)
};

void PrintTo(const Probe& c, std::ostream* out) { *out << c.name; }

int arrays_of(const Probe& c) { return static_cast<int>(c.y.size()); }
int group_of(const Probe& c, int a) { return c.group.empty() ? 1 : c.group[static_cast<std::size_t>(a)]; }
bool covariate(const Probe& c) { return c.level.empty(); }
int levels_of(const Probe& c) { return covariate(c) ? 1 : *std::max_element(c.level.begin(), c.level.end()); }

std::unique_ptr<AnalysisState> state_of(const Probe& c) {
  auto state = std::make_unique<AnalysisState>();
  AnalysisState& s = *state;
  s.n_probes = 1;
  s.n_arrays = arrays_of(c);
  const bool batch = !c.batch.empty();
  const int lead = c.mean ? 1 : c.unused_levels;  // the first effect's levels before the checked one's
  s.n_discrete = (lead > 0 ? 1 : 0) + (covariate(c) ? 0 : 1) + (batch ? 1 : 0);
  s.n_continuous = covariate(c) ? 1 : 0;
  s.n_effects = s.n_discrete + s.n_continuous;
  s.continuous_prior_normal = c.normal_prior;
  // The effect whose tails are checked, after the mean (or the unused
  // effect, which is not reported); the batch is the last discrete one.
  const int k = covariate(c) ? s.n_effects : (lead > 0 ? 2 : 1), b = s.n_discrete;
  if (lead > 0) s.effect_levels[1] = lead;
  s.effect_levels[k] = levels_of(c);
  if (batch) s.effect_levels[b] = 2;
  for (int e = 1; e <= s.n_effects; ++e) s.effect_output[e] = e == 1 && !c.mean && lead > 0 ? 0 : 1;
  s.n_levels_total = lead + (covariate(c) ? 0 : levels_of(c)) + (batch ? 2 : 0);
  s.n_solution_columns = s.n_levels_total + s.n_continuous;
  s.n_residual_groups = c.group.empty() ? 1 : 2;
  s.residual_prior[1] = c.prior;
  s.conditional_tails = true;
  size_array_tables(s);
  s.expr.resize(1, s.n_arrays);
  double sum = 0.0, sum_sq = 0.0;
  for (int a = 1; a <= s.n_arrays; ++a) {
    const std::size_t i = static_cast<std::size_t>(a - 1);
    s.expr.at(1, a) = c.y[i];
    if (c.mean) s.design[a][1] = 1;
    if (covariate(c)) {
      s.design[a][k] = c.x[i];
      sum += c.x[i];
      sum_sq += c.x[i] * c.x[i];
    } else {
      s.design[a][k] = lead + c.level[i];
    }
    if (batch) s.design[a][b] = lead + (covariate(c) ? 0 : levels_of(c)) + c.batch[i];
    s.design[a][s.n_effects + 1] = group_of(c, a - 1);
  }
  s.cov_sd_out[1] = covariate(c) ? std::sqrt((sum_sq - sum * sum / s.n_arrays) / (s.n_arrays - 1)) : 0.0;
  const double unit = covariate(c) ? 2.0 * s.cov_sd_out[1] : 1.0;
  s.ratio_lower_bound = c.bound > 0.0 ? std::exp2(c.bound * unit) : 1.0;
  allocate_tables(s, count_result_columns(s));
  set_starting_values(s);
  s.effect_variance[1] = c.mean ? c.mean_variance : c.effect_variance;
  s.effect_variance[k] = c.effect_variance;
  if (batch) s.effect_variance[b] = c.effect_variance;
  if (s.n_residual_groups == 2) s.residual_variance.at(1, 2) = c.fixed_variance;
  return state;
}

// The result column of the checked quantity: the level pair or the covariate, after the mean's.
int checked_column(const Probe& c) { return c.mean ? 2 : 1; }

// P(quantity < 0), P(quantity > 0), P(|quantity| > bound).
struct Tails {
  double below, above, beyond;
};

// The exact posterior tails of the checked quantity: given group 1's
// variance v the values theta (mean, levels or coefficient) have the
// posterior N(L^-1 X'Dy, L^-1), L = X'DX + the priors' precisions, D the
// arrays' precisions; v's marginal is its prior times
// |D|^1/2 |L|^-1/2 exp(-(y'Dy - y'DX L^-1 X'Dy) / 2), integrated over u =
// log v on a fine grid.
Tails exact_tails(const Probe& c) {
  constexpr int most = 16;  // parameters
  // Columns: the mean, the effect's, the batch's.
  const int first = c.mean ? 1 : 0, own = levels_of(c), q = first + own + (c.batch.empty() ? 0 : 2);
  std::vector<std::array<double, most>> X(static_cast<std::size_t>(arrays_of(c)));
  for (int a = 0; a < arrays_of(c); ++a) {
    const std::size_t i = static_cast<std::size_t>(a);
    std::array<double, most>& row = X[i];
    row = {};
    if (c.mean) row[0] = 1.0;
    if (covariate(c))
      row[first] = c.x[i];
    else
      row[first + c.level[i] - 1] = 1.0;
    if (!c.batch.empty()) row[first + own + c.batch[i] - 1] = 1.0;
  }
  std::array<double, most> prior_precision{};
  for (int j = 0; j < q; ++j) prior_precision[j] = 1.0 / c.effect_variance;
  if (c.mean) prior_precision[0] = 1.0 / c.mean_variance;
  if (covariate(c) && !c.normal_prior) prior_precision[first] = 0.0;
  // The quantity: the coefficient, or the first level minus the second.
  std::array<double, most> w{};
  w[first] = 1.0;
  if (!covariate(c)) w[first + 1] = -1.0;
  const int n = arrays_of(c);
  const auto at = [&](double u, double& mean, double& sd) {
    const double v = std::exp(u);
    double L[most][most] = {}, b[most] = {}, ydy = 0.0, log_p = 0.0;
    for (int a = 0; a < n; ++a) {
      const bool free = group_of(c, a) == 1;
      const double var = free ? v : c.fixed_variance, y = c.y[static_cast<std::size_t>(a)];
      const std::array<double, most>& row = X[static_cast<std::size_t>(a)];
      for (int r = 0; r < q; ++r) {
        b[r] += row[r] * y / var;
        for (int t = 0; t < q; ++t) L[r][t] += row[r] * row[t] / var;
      }
      ydy += y * y / var;
      if (free) log_p -= 0.5 * u;
    }
    for (int r = 0; r < q; ++r) L[r][r] += prior_precision[r];
    // Cholesky L = C C'.
    double C[most][most] = {};
    for (int r = 0; r < q; ++r)
      for (int t = 0; t <= r; ++t) {
        double sum = L[r][t];
        for (int k = 0; k < t; ++k) sum -= C[r][k] * C[t][k];
        C[r][t] = r == t ? std::sqrt(sum) : sum / C[t][t];
      }
    const auto solve = [&](const double* rhs, double* out) {
      double z[most];
      for (int r = 0; r < q; ++r) {
        z[r] = rhs[r];
        for (int k = 0; k < r; ++k) z[r] -= C[r][k] * z[k];
        z[r] /= C[r][r];
      }
      for (int r = q - 1; r >= 0; --r) {
        out[r] = z[r];
        for (int k = r + 1; k < q; ++k) out[r] -= C[k][r] * out[k];
        out[r] /= C[r][r];
      }
    };
    double m[most], lw[most];
    solve(b, m);
    solve(w.data(), lw);
    mean = 0.0;
    double var = 0.0, bm = 0.0;
    for (int r = 0; r < q; ++r) {
      mean += w[r] * m[r];
      var += w[r] * lw[r];
      bm += b[r] * m[r];
      log_p -= std::log(C[r][r]);
    }
    sd = std::sqrt(var);
    log_p -= 0.5 * (ydy - bm);
    // The prior of v, in u: flat, or scaled inverse chi-square.
    log_p += c.prior.flat ? u : -0.5 * c.prior.df * u - 0.5 * c.prior.df * c.prior.scale / v;
    return log_p;
  };
  const double lo = -30.0, hi = 30.0, h = 5e-4;
  double peak = -INFINITY;
  std::vector<double> log_p, means, sds;
  for (double u = lo; u <= hi; u += h) {
    double mean, sd;
    log_p.push_back(at(u, mean, sd));
    means.push_back(mean);
    sds.push_back(sd);
    peak = std::max(peak, log_p.back());
  }
  Tails t{0.0, 0.0, 0.0};
  double total = 0.0;
  for (std::size_t i = 0; i < log_p.size(); ++i) {
    const double weight = std::exp(log_p[i] - peak), mean = means[i], sd = sds[i];
    const auto upper = [&](double at, double m) { return 0.5 * std::erfc((at - m) / (sd * std::sqrt(2.0))); };
    t.below += weight * upper(0.0, -mean);
    t.above += weight * upper(0.0, mean);
    t.beyond += weight * (upper(c.bound, mean) + upper(c.bound, -mean));
    total += weight;
  }
  return {t.below / total, t.above / total, t.beyond / total};
}

// The tails summed over `iterations` sampling iterations after a burn-in,
// divided by their number: the effects drawn by the plain sampler, group
// 1's variance exactly from its full conditional, (SSE + d0 s0^2) /
// chi-square(df) (the sampler's own draw cuts the far tail of its
// conditional a little, which would show in the tails).
Tails chain_tails(const Probe& c, int iterations, std::uint64_t seed) {
  auto state = state_of(c);
  AnalysisState& s = *state;
  s.n_sampling = iterations;
  MersenneUniforms uniforms(seed);
  PlainSampler sampler(uniforms);
  std::mt19937_64 engine(seed);
  int free_arrays = 0;
  for (int a = 0; a < arrays_of(c); ++a) free_arrays += group_of(c, a) == 1;
  const double df = c.prior.flat ? free_arrays - 2.0 : free_arrays + c.prior.df;
  std::chi_squared_distribution<double> chi_square(df);
  const std::vector<ResultColumn> columns = result_columns(s);
  const int burn_in = 100;
  for (int it = -burn_in; it < iterations; ++it) {
    for (int k = 1; k <= s.n_discrete; ++k) sampler.draw_discrete_effect(s, k);
    if (s.n_continuous == 1) sampler.draw_continuous_effect(s, 1);
    double ss = c.prior.flat ? 0.0 : c.prior.df * c.prior.scale;
    for (int a = 1; a <= s.n_arrays; ++a) {
      if (s.residual_group(a) != 1) continue;
      double fit = 0.0;
      for (int k = 1; k <= s.n_discrete; ++k) fit += s.solution.at(1, s.level_code(a, k));
      if (s.n_continuous == 1) fit += s.solution.at(1, s.n_levels_total + 1) * s.covariate(a, 1);
      ss += (s.expr.at(1, a) - fit) * (s.expr.at(1, a) - fit);
    }
    s.residual_variance.at(1, 1) = ss / chi_square(engine);
    if (it >= 0) accumulate_posterior(s, columns);
  }
  const int m = checked_column(c);
  const double n = iterations;
  return {s.tail_below_sum.at(1, m) / n, s.tail_above_sum.at(1, m) / n, s.beyond_ratio_sum.at(1, m) / n};
}

double noise(int a) { return 0.05 * std::sin(2.3 * a) + 0.03 * std::cos(5.1 * a * a); }

ResidualPrior shared(double df, double scale) { return {.flat = false, .df = df, .scale = scale}; }

// n1 + n2 arrays, the first level `difference` above the second.
Probe level_pair(std::string name, int n1, int n2, double difference) {
  Probe c;
  c.name = std::move(name);
  for (int a = 1; a <= n1 + n2; ++a) {
    c.level.push_back(a <= n1 ? 1 : 2);
    c.y.push_back((a <= n1 ? 1.0 + difference : 1.0) + noise(a));
  }
  c.bound = 0.8 * difference;
  return c;
}

// `levels` levels of `per_level` arrays each, the first `difference` above the second.
Probe many_levels(std::string name, int levels, int per_level, double difference) {
  Probe c;
  c.name = std::move(name);
  for (int a = 1; a <= levels * per_level; ++a) {
    const int level = (a - 1) / per_level + 1;
    c.level.push_back(level);
    c.y.push_back(1.0 + (level == 1 ? difference : 0.02 * level) + noise(a));
  }
  c.bound = 0.8 * difference;
  return c;
}

Probe covariate_probe(std::string name, int arrays, double slope) {
  Probe c;
  c.name = std::move(name);
  for (int a = 1; a <= arrays; ++a) {
    c.x.push_back(0.5 * (a - 0.5 * (arrays + 1)));
    c.y.push_back(slope * c.x.back() + noise(a));
  }
  c.bound = 0.9 * std::fabs(slope);
  return c;
}

// The smaller tail of the two signs.
double deep(const Tails& t) { return std::min(t.below, t.above); }

class IntegratedTails : public ::testing::TestWithParam<Probe> {};

// With the probe's effects integrated out (all of them in a model of few
// columns; the effect and the mean beside it in one of more), nothing else
// is given here: one evaluation is the exact posterior tail, however deep.
TEST_P(IntegratedTails, AreTheExactPosteriorTailsOfTheProbesEffects) {
  const Probe& c = GetParam();
  const Tails exact = exact_tails(c);
  ASSERT_LT(deep(exact), 1e-6) << "a deep tail";
  auto s = state_of(c);
  s->n_sampling = 1;
  accumulate_posterior(*s, result_columns(*s));
  const int m = checked_column(c);
  const Tails got{s->tail_below_sum.at(1, m), s->tail_above_sum.at(1, m), s->beyond_ratio_sum.at(1, m)};
  EXPECT_NEAR(deep(got) / deep(exact), 1.0, 1e-3) << deep(got) << " vs " << deep(exact);
  EXPECT_NEAR(got.below + got.above, 1.0, 1e-12);
  EXPECT_NEAR(got.beyond, exact.beyond, 2e-5);
}

Probe in_two_groups() {
  Probe c = level_pair("a level pair over two residual groups, one variance fixed", 5, 5, 0.6);
  c.group = {1, 1, 1, 2, 2, 1, 1, 1, 1, 2};
  c.prior = shared(3.0, 0.01);
  return c;
}

Probe with_mean(Probe c) {
  c.mean = true;
  c.name = "mean and " + c.name;
  return c;
}

// A batch of two levels over the arrays, level 2 raising them by 0.3.
Probe with_batch(Probe c, std::vector<int> batch) {
  for (std::size_t i = 0; i < batch.size(); ++i) c.y[i] += batch[i] == 2 ? 0.3 : 0.0;
  c.batch = std::move(batch);
  c.name += " and a batch";
  return c;
}

Probe shared_prior(Probe c, double df, double scale) {
  c.prior = shared(df, scale);
  return c;
}

// More solution columns than the joint integration takes: each effect is
// integrated out alone (here the only one that an array has, so again exactly).
Probe beyond_the_joint_block(Probe c) {
  c.unused_levels = max_joint_columns - 1;
  return c;
}

Probe normal_prior(Probe c) {
  c.normal_prior = true;
  c.effect_variance = 0.04;
  return c;
}

// Tails below 1e-6 (down to 4e-11) of posteriors like t's of 6.5 to 1004
// degrees of freedom (d0 up to the estimate's cap), flat and shared priors,
// levels and covariates, with and without the probe mean, a level pair
// whose arrays fall in two residual groups, an effect of 12 levels beside
// the mean (13 columns, integrated effect by effect) and a batch beside the
// mean and a level pair (all integrated at once), and one beside more
// columns than the joint integration takes: each to 3 digits or better.
INSTANTIATE_TEST_SUITE_P(
    ConditionalTails, IntegratedTails,
    ::testing::Values(
        level_pair("a level pair, 6 + 6 arrays, flat prior", 6, 6, 0.4),
        shared_prior(level_pair("a level pair, 3 + 3 arrays, shared prior", 3, 3, 0.8), 2.5, 0.002),
        shared_prior(level_pair("a level pair, 3 + 3 arrays, deep", 3, 3, 2.0), 2.5, 0.002),
        shared_prior(level_pair("a level pair, 4 + 2 arrays", 4, 2, 0.5), 20.0, 0.003),
        shared_prior(level_pair("a level pair, 3 + 3 arrays, the largest d0", 3, 3, 0.3), 1000.0, 0.003),
        covariate_probe("a covariate, 12 arrays, flat prior", 12, 0.1),
        normal_prior(shared_prior(covariate_probe("a covariate, normal prior", 8, 0.3), 4.0, 0.003)), in_two_groups(),
        with_mean(shared_prior(level_pair("a level pair, 3 + 3 arrays", 3, 3, 0.8), 2.5, 0.002)),
        with_mean(shared_prior(level_pair("a level pair, 4 + 2 arrays", 4, 2, 0.6), 4.0, 0.003)),
        with_mean(covariate_probe("a covariate, 12 arrays, flat prior", 12, 0.1)), with_mean(in_two_groups()),
        with_mean(shared_prior(many_levels("12 levels of 2 arrays", 12, 2, 0.5), 3.0, 0.003)),
        with_batch(with_mean(shared_prior(level_pair("a level pair, 4 + 4 arrays", 4, 4, 0.9), 2.5, 0.002)),
                   {1, 1, 1, 2, 1, 2, 2, 2}),
        beyond_the_joint_block(shared_prior(level_pair("a level pair beside 23 unused levels", 3, 3, 2.0), 2.5,
                                            0.002))),
    [](const ::testing::TestParamInfo<Probe>& info) { return "Case" + std::to_string(info.index); });

// A crossed design: the mean, an outcome of three levels and a batch of
// three, batch 1 wholly within outcome A (so that the outcome's contrasts
// given the batch's draws would swing with them), perhaps a covariate and a
// second residual group of fixed variance. Every effect column's tails,
// with all the effects and group 1's variance integrated out, against the
// exact posterior computed here from the dense linear model.
struct CrossedProbe {
  std::string name;
  bool covariate = false, normal_covariate_prior = false, two_groups = false;
  ResidualPrior prior = {.flat = false, .df = 3.0, .scale = 0.004};
  double outcome_shift = 0.45;  // outcome A over B
  double covariate_variance = 0.3;
};

void PrintTo(const CrossedProbe& c, std::ostream* out) { *out << c.name; }

constexpr int crossed_arrays = 14;
constexpr std::array<int, crossed_arrays> crossed_outcome = {1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3};
constexpr std::array<int, crossed_arrays> crossed_batch = {1, 1, 1, 2, 2, 2, 2, 3, 3, 2, 3, 3, 2, 3};
constexpr std::array<int, crossed_arrays> crossed_group = {1, 1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1};

struct CrossedModel {
  std::unique_ptr<AnalysisState> state;
  std::vector<std::vector<double>> X;  // array x solution column
  std::vector<double> prior_precision;
};

CrossedModel crossed_model(const CrossedProbe& c) {
  CrossedModel m;
  m.state = std::make_unique<AnalysisState>();
  AnalysisState& s = *m.state;
  s.n_probes = 1;
  s.n_arrays = crossed_arrays;
  s.n_discrete = 3;
  s.n_continuous = c.covariate ? 1 : 0;
  s.n_effects = s.n_discrete + s.n_continuous;
  s.continuous_prior_normal = c.normal_covariate_prior;
  s.effect_levels[1] = 1;
  s.effect_levels[2] = 3;
  s.effect_levels[3] = 3;
  if (c.covariate) s.effect_levels[4] = 1;
  for (int e = 1; e <= s.n_effects; ++e) s.effect_output[e] = 1;
  s.n_levels_total = 7;
  s.n_solution_columns = s.n_levels_total + s.n_continuous;
  s.n_residual_groups = c.two_groups ? 2 : 1;
  s.residual_prior[1] = c.prior;
  s.conditional_tails = true;
  size_array_tables(s);
  s.expr.resize(1, s.n_arrays);
  const std::array<double, 4> outcome_value = {0.0, c.outcome_shift, 0.0, -0.2}, batch_value = {0.0, 0.3, 0.0, -0.15};
  double sum = 0.0, sum_sq = 0.0;
  m.X.assign(crossed_arrays, std::vector<double>(static_cast<std::size_t>(s.n_solution_columns), 0.0));
  for (int a = 1; a <= s.n_arrays; ++a) {
    const std::size_t i = static_cast<std::size_t>(a - 1);
    const double x = 0.4 * (a - 7.5);
    s.design[a][1] = 1;
    s.design[a][2] = 1 + crossed_outcome[i];
    s.design[a][3] = 4 + crossed_batch[i];
    if (c.covariate) {
      s.design[a][4] = x;
      sum += x;
      sum_sq += x * x;
    }
    s.design[a][s.n_effects + 1] = c.two_groups ? crossed_group[i] : 1;
    s.expr.at(1, a) = 7.0 + outcome_value[static_cast<std::size_t>(crossed_outcome[i])] +
                      batch_value[static_cast<std::size_t>(crossed_batch[i])] + (c.covariate ? 0.05 * x : 0.0) +
                      noise(a);
    m.X[i][0] = 1.0;
    m.X[i][static_cast<std::size_t>(crossed_outcome[i])] = 1.0;
    m.X[i][static_cast<std::size_t>(3 + crossed_batch[i])] = 1.0;
    if (c.covariate) m.X[i][7] = x;
  }
  s.cov_sd_out[1] = c.covariate ? std::sqrt((sum_sq - sum * sum / s.n_arrays) / (s.n_arrays - 1)) : 0.0;
  s.ratio_lower_bound = std::exp2(0.3);
  allocate_tables(s, count_result_columns(s));
  set_starting_values(s);
  // The variance components as a chain might hold them, and values of the
  // effects that the integration must not depend on.
  s.effect_variance[1] = 60.0;
  s.effect_variance[2] = 0.5;
  s.effect_variance[3] = 0.02;
  if (c.covariate) s.effect_variance[4] = c.covariate_variance;
  for (int j = 1; j <= s.n_solution_columns; ++j) s.solution.at(1, j) = 0.3 * std::sin(3.0 * j);
  s.residual_variance.at(1, 1) = 0.01;
  if (c.two_groups) s.residual_variance.at(1, 2) = 0.03;
  for (int k = 1; k <= s.n_effects; ++k) {
    const bool proper = k <= s.n_discrete || c.normal_covariate_prior;
    for (int l = 0; l < s.effect_levels[k]; ++l) m.prior_precision.push_back(proper ? 1.0 / s.effect_variance[k] : 0.0);
  }
  return m;
}

// The exact tails of w' theta for every w of `quantities`: as exact_tails,
// with the dense model's Cholesky.
std::vector<Tails> exact_block_tails(const CrossedModel& m, const CrossedProbe& c,
                                     const std::vector<std::vector<double>>& quantities,
                                     const std::vector<double>& bounds) {
  const AnalysisState& s = *m.state;
  const int n = s.n_arrays, q = s.n_solution_columns;
  const std::size_t nq = quantities.size();
  std::vector<double> L(static_cast<std::size_t>(q * q)), C(L.size()), b(static_cast<std::size_t>(q)), z(b.size()),
      theta(b.size());
  std::vector<double> log_p, means, sds;
  const auto solve = [&](const std::vector<double>& rhs, std::vector<double>& out) {
    for (int r = 0; r < q; ++r) {
      z[static_cast<std::size_t>(r)] = rhs[static_cast<std::size_t>(r)];
      for (int k = 0; k < r; ++k)
        z[static_cast<std::size_t>(r)] -= C[static_cast<std::size_t>(r * q + k)] * z[static_cast<std::size_t>(k)];
      z[static_cast<std::size_t>(r)] /= C[static_cast<std::size_t>(r * q + r)];
    }
    for (int r = q - 1; r >= 0; --r) {
      out[static_cast<std::size_t>(r)] = z[static_cast<std::size_t>(r)];
      for (int k = r + 1; k < q; ++k)
        out[static_cast<std::size_t>(r)] -= C[static_cast<std::size_t>(k * q + r)] * out[static_cast<std::size_t>(k)];
      out[static_cast<std::size_t>(r)] /= C[static_cast<std::size_t>(r * q + r)];
    }
  };
  std::vector<double> lw(b.size());
  const double lo = -30.0, hi = 30.0, h = 5e-4;
  for (double u = lo; u <= hi; u += h) {
    const double v = std::exp(u);
    std::fill(L.begin(), L.end(), 0.0);
    std::fill(b.begin(), b.end(), 0.0);
    double ydy = 0.0, lp = 0.0;
    for (int a = 0; a < n; ++a) {
      const bool free = s.residual_group(a + 1) == 1;
      const double var = free ? v : s.residual_variance.at(1, 2), y = s.expr.at(1, a + 1);
      const std::vector<double>& row = m.X[static_cast<std::size_t>(a)];
      for (int r = 0; r < q; ++r) {
        b[static_cast<std::size_t>(r)] += row[static_cast<std::size_t>(r)] * y / var;
        for (int t = 0; t < q; ++t)
          L[static_cast<std::size_t>(r * q + t)] +=
              row[static_cast<std::size_t>(r)] * row[static_cast<std::size_t>(t)] / var;
      }
      ydy += y * y / var;
      if (free) lp -= 0.5 * u;
    }
    for (int r = 0; r < q; ++r)
      L[static_cast<std::size_t>(r * q + r)] += m.prior_precision[static_cast<std::size_t>(r)];
    for (int r = 0; r < q; ++r)
      for (int t = 0; t <= r; ++t) {
        double sum = L[static_cast<std::size_t>(r * q + t)];
        for (int k = 0; k < t; ++k)
          sum -= C[static_cast<std::size_t>(r * q + k)] * C[static_cast<std::size_t>(t * q + k)];
        C[static_cast<std::size_t>(r * q + t)] = r == t ? std::sqrt(sum) : sum / C[static_cast<std::size_t>(t * q + t)];
      }
    solve(b, theta);
    double bm = 0.0;
    for (int r = 0; r < q; ++r) {
      bm += b[static_cast<std::size_t>(r)] * theta[static_cast<std::size_t>(r)];
      lp -= std::log(C[static_cast<std::size_t>(r * q + r)]);
    }
    lp -= 0.5 * (ydy - bm);
    lp += c.prior.flat ? u : -0.5 * c.prior.df * u - 0.5 * c.prior.df * c.prior.scale / v;
    log_p.push_back(lp);
    for (const std::vector<double>& w : quantities) {
      solve(w, lw);
      double mean = 0.0, var = 0.0;
      for (int r = 0; r < q; ++r) {
        mean += w[static_cast<std::size_t>(r)] * theta[static_cast<std::size_t>(r)];
        var += w[static_cast<std::size_t>(r)] * lw[static_cast<std::size_t>(r)];
      }
      means.push_back(mean);
      sds.push_back(std::sqrt(var));
    }
  }
  const double peak = *std::max_element(log_p.begin(), log_p.end());
  std::vector<Tails> tails(nq, Tails{0.0, 0.0, 0.0});
  double total = 0.0;
  for (std::size_t i = 0; i < log_p.size(); ++i) {
    const double weight = std::exp(log_p[i] - peak);
    total += weight;
    for (std::size_t k = 0; k < nq; ++k) {
      const double mean = means[i * nq + k], sd = sds[i * nq + k];
      const auto upper = [&](double at, double mu) { return 0.5 * std::erfc((at - mu) / (sd * std::sqrt(2.0))); };
      tails[k].below += weight * upper(0.0, -mean);
      tails[k].above += weight * upper(0.0, mean);
      tails[k].beyond += weight * (upper(bounds[k], mean) + upper(bounds[k], -mean));
    }
  }
  for (Tails& t : tails) t = {t.below / total, t.above / total, t.beyond / total};
  return tails;
}

class JointTails : public ::testing::TestWithParam<CrossedProbe> {};

// Every level, level pair and covariate of the probe, to 3 digits of its
// smaller tail down to 1e-14 (the outcome's A vs B near 1e-8), whatever the
// effects' current values.
TEST_P(JointTails, AreTheExactPosteriorTailsOfEveryEffectColumn) {
  const CrossedProbe& c = GetParam();
  CrossedModel m = crossed_model(c);
  AnalysisState& s = *m.state;
  const std::vector<ResultColumn> columns = result_columns(s);
  std::vector<std::vector<double>> quantities;
  std::vector<double> bounds;
  std::vector<int> checked;
  const double log2_bound = std::log2(s.ratio_lower_bound);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ResultColumn& column = columns[i];
    if (!column.is_effect_column()) continue;
    std::vector<double> w(static_cast<std::size_t>(s.n_solution_columns), 0.0);
    w[static_cast<std::size_t>(column.solution_a - 1)] = 1.0;
    if (column.kind == ColumnKind::level_pair) w[static_cast<std::size_t>(column.solution_b - 1)] = -1.0;
    quantities.push_back(w);
    bounds.push_back(column.kind == ColumnKind::covariate ? log2_bound / (2.0 * s.cov_sd_out[1]) : log2_bound);
    checked.push_back(static_cast<int>(i) + 1);
  }
  const std::vector<Tails> exact = exact_block_tails(m, c, quantities, bounds);
  s.n_sampling = 1;
  accumulate_posterior(s, columns);
  double deepest = 1.0;
  for (std::size_t k = 0; k < checked.size(); ++k) {
    const int j = checked[k];
    const ResultColumn& column = columns[static_cast<std::size_t>(j - 1)];
    SCOPED_TRACE(j);
    const Tails got{s.tail_below_sum.at(1, j), s.tail_above_sum.at(1, j), s.beyond_ratio_sum.at(1, j)};
    EXPECT_NEAR(got.below + got.above, 1.0, 1e-12);
    if (deep(exact[k]) > 1e-14) {
      EXPECT_NEAR(deep(got) / deep(exact[k]), 1.0, 2e-3) << deep(got) << " vs " << deep(exact[k]);
      deepest = std::min(deepest, deep(exact[k]));
    } else {
      EXPECT_LT(deep(got), 2e-14);
    }
    if (column.kind != ColumnKind::single_level) {
      EXPECT_NEAR(got.beyond, exact[k].beyond, 1e-4);
    }
  }
  EXPECT_LT(deepest, 1e-7) << "a deep tail among the checked ones";
}

CrossedProbe crossed(std::string name) {
  CrossedProbe c;
  c.name = std::move(name);
  return c;
}

CrossedProbe with_covariate(CrossedProbe c, bool normal_prior) {
  c.covariate = true;
  c.normal_covariate_prior = normal_prior;
  c.outcome_shift = 0.95;  // the covariate, rising with the arrays, takes some of the outcome's precision
  return c;
}

CrossedProbe in_two_groups(CrossedProbe c) {
  c.two_groups = true;
  return c;
}

CrossedProbe flat(CrossedProbe c) {
  c.prior = {.flat = true};
  c.outcome_shift = 0.6;
  return c;
}

// One factorisation for every probe (one group, proper priors), one about
// 1 / v = 1 (a covariate's flat prior), one per probe (two groups), and v's
// flat prior.
INSTANTIATE_TEST_SUITE_P(
    ConditionalTails, JointTails,
    ::testing::Values(crossed("mean, outcome and a confounded batch"),
                      with_covariate(crossed("and a covariate, normal prior"), true),
                      with_covariate(crossed("and a covariate, flat prior"), false),
                      in_two_groups(crossed("over two residual groups, one variance fixed")),
                      in_two_groups(with_covariate(crossed("two groups and a covariate, flat prior"), false)),
                      flat(crossed("v's flat prior"))),
    [](const ::testing::TestParamInfo<CrossedProbe>& info) { return "Case" + std::to_string(info.index); });

// A batch drawn beside the effect and the probe mean, evenly or unevenly
// over its levels: the tails averaged over the chain are the exact
// posterior tails, far below one over the evaluations (a chain of 5000
// sampling iterations evaluates 200 times). Given the residual variance
// alone, a level pair's tail moves with the batch's and the mean's draws
// (measured: 0.1 to 0.75 of the exact tail); with them integrated out too
// nothing the chain draws moves it. A covariate's tail, which given the
// mean would swing with its draws (through the residuals' sum of squares),
// is exact in each evaluation.
struct ChainCase {
  Probe probe;
  int iterations;
  double low, high;  // bounds of the ratio of the averaged deep tail to the exact one
};

void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.probe.name; }

class AveragedTails : public ::testing::TestWithParam<ChainCase> {};

TEST_P(AveragedTails, AreTheExactPosteriorTailsBeyondOneOverTheEvaluations) {
  const ChainCase& k = GetParam();
  const Tails exact = exact_tails(k.probe);
  ASSERT_LT(deep(exact), 1e-3 * tail_interval / k.iterations) << "a tail the evaluations cannot reach one by one";
  for (std::uint64_t seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    const Tails drawn = chain_tails(k.probe, k.iterations, seed);
    EXPECT_GT(deep(drawn) / deep(exact), k.low) << deep(drawn) << " vs " << deep(exact);
    EXPECT_LT(deep(drawn) / deep(exact), k.high) << deep(drawn) << " vs " << deep(exact);
    EXPECT_NEAR(drawn.below + drawn.above, 1.0, 1e-12);
    EXPECT_NEAR(drawn.beyond, exact.beyond, 0.01) << "the probability beyond the ratio bound";
  }
}

INSTANTIATE_TEST_SUITE_P(
    ConditionalTails, AveragedTails,
    ::testing::Values(
        ChainCase{with_batch(with_mean(shared_prior(level_pair("a pair, 4 + 4 arrays", 4, 4, 0.9), 2.5, 0.002)),
                             {1, 2, 1, 2, 1, 2, 1, 2}),
                  5000, 0.95, 1.05},
        ChainCase{with_batch(with_mean(shared_prior(level_pair("a pair, 4 + 4 arrays, uneven", 4, 4, 0.9), 2.5, 0.002)),
                             {1, 1, 1, 2, 1, 2, 2, 2}),
                  5000, 0.95, 1.05},
        ChainCase{with_batch(with_mean(level_pair("a pair, 6 + 6 arrays, flat prior", 6, 6, 0.4)),
                             {1, 1, 2, 2, 1, 2, 1, 1, 2, 2, 1, 2}),
                  5000, 0.95, 1.05},
        ChainCase{with_mean(shared_prior(level_pair("a pair, 3 + 3 arrays, shared prior", 3, 3, 0.9), 2.5, 0.002)),
                  5000, 0.95, 1.05},
        ChainCase{with_mean(covariate_probe("a covariate, 12 arrays", 12, 0.1)), 5000, 0.95, 1.05}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return "Case" + std::to_string(info.index); });

// One evaluation every tail_interval iterations, with the weight of those
// since the last, and the rest on the chain's last: the weights add up to
// the sampling iterations, and every batch of the settling rule, and every
// point where it may end the chain, holds whole evaluations.
TEST(ConditionalTails, TheEvaluationsWeighEveryIterationOnce) {
  for (int sampling : {1, 24, 25, 60, 1000}) {
    SCOPED_TRACE(sampling);
    AnalysisState s;
    s.n_sampling = sampling;
    int total = 0, evaluations = 0;
    for (s.accumulated_iterations = 0; s.accumulated_iterations < sampling; ++s.accumulated_iterations) {
      const int weight = tail_weight(s);
      total += weight;
      evaluations += weight > 0;
      if ((s.accumulated_iterations + 1) % tail_interval == 0) {
        EXPECT_EQ(total, s.accumulated_iterations + 1);
      }
    }
    EXPECT_EQ(total, sampling);
    EXPECT_EQ(evaluations, (sampling + tail_interval - 1) / tail_interval);
  }
  const SettlingRule rule;
  EXPECT_EQ(rule.batch % tail_interval, 0);
  EXPECT_EQ(rule.sampling_round % tail_interval, 0);
  EXPECT_EQ(rule.min_sampling % tail_interval, 0);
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
