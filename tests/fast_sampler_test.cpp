// The fast sampler against the plain one: every table after every draw, and
// the place in the uniform stream, bit for bit, for a table of small models
// and 1, 2 and 4 threads; the repair of draws whose scale-free decisions
// could differ from CHIN's, forced here; and the parts it is built from.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/result_columns.h"
#include "core/thread_pool.h"
#include "core/velix_error.h"
#include "sampler/fast/sampler.h"
#include "sampler/fast/scale_free_chin.h"
#include "sampler/fast/uniforms.h"
#include "sampler/fast/vectors.h"
#include "sampler/gibbs_sampler.h"
#include "sampler/variates.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

// A model built in code, as the readers would leave it.
struct Model {
  std::string name;
  int probes = 37;
  int arrays = 12;
  std::vector<int> levels = {1, 3};  // discrete effects
  int covariates = 1;
  bool normal_prior = true;
  int groups = 2;                            // contiguous blocks of arrays
  std::vector<int> flags;                    // output flags, discrete then continuous; empty: all 1
  std::function<void(AnalysisState&)> edit;  // a change made last
};

std::unique_ptr<AnalysisState> build(const Model& m) {
  auto state = std::make_unique<AnalysisState>();
  AnalysisState& s = *state;
  s.n_probes = m.probes;
  s.n_arrays = m.arrays;
  size_array_tables(s);
  s.n_discrete = static_cast<int>(m.levels.size());
  s.n_continuous = m.covariates;
  s.n_effects = s.n_discrete + s.n_continuous;
  s.continuous_prior_normal = m.normal_prior && m.covariates > 0;
  s.n_residual_groups = m.groups;
  for (int k = 1; k <= s.n_effects; ++k) {
    s.effect_levels[k] = k <= s.n_discrete ? m.levels[k - 1] : 1;
    s.effect_output[k] = m.flags.empty() ? 1 : m.flags[k - 1];
    s.prior_scale[k] = 0.2 + 0.1 * k;
    s.prior_df[k] = 4.0;
    if (k <= s.n_discrete) s.n_levels_total += s.effect_levels[k];
  }
  s.n_solution_columns = s.n_levels_total + s.n_continuous;
  // Levels cycle through the arrays; codes are global columns, as the
  // model reader leaves them.
  for (int a = 1; a <= s.n_arrays; ++a) {
    int offset = 0;
    for (int k = 1; k <= s.n_discrete; ++k) {
      s.design[a][k] = offset + 1 + (a - 1 + k) % s.effect_levels[k];
      offset += s.effect_levels[k];
    }
    for (int c = 1; c <= s.n_continuous; ++c) s.design[a][s.n_discrete + c] = 0.3 * std::sin(1.7 * a + c);
    s.design[a][s.n_effects + 1] = 1 + (a - 1) * m.groups / m.arrays;
  }
  s.expr.resize(s.n_probes, s.n_arrays);
  std::mt19937_64 engine(static_cast<std::uint64_t>(m.probes * 1000 + m.arrays));
  for (int p = 1; p <= s.n_probes; ++p) {
    const double mean = 6.0 + 4.0 * uniform_from_bits(engine());
    for (int a = 1; a <= s.n_arrays; ++a) {
      const double noise = uniform_from_bits(engine()) + uniform_from_bits(engine()) - 1.0;
      s.expr.at(p, a) = mean + 0.4 * noise * (1.0 + 0.5 * s.residual_group(a));
    }
  }
  if (m.edit) m.edit(s);
  s.conditional_tails = true;  // the accumulation compared, as velix run makes it
  s.ratio_lower_bound = 1.5;
  allocate_tables(s, count_result_columns(s));
  set_starting_values(s);
  return state;
}

// Where two tables first differ, or nothing.
std::string first_difference(const ProbeTable& a, const ProbeTable& b) {
  if (a.n_probes() != b.n_probes() || a.n_columns() != b.n_columns()) return "the sizes differ";
  for (int j = 1; j <= a.n_columns(); ++j)
    for (int p = 1; p <= a.n_probes(); ++p)
      if (const double x = a.at(p, j), y = b.at(p, j); std::memcmp(&x, &y, sizeof x) != 0)
        return "probe " + std::to_string(p) + " column " + std::to_string(j) + ": " + std::to_string(a.at(p, j)) +
               " vs " + std::to_string(b.at(p, j));
  return "";
}

template <std::size_t N>
bool same_bits(const std::array<double, N>& a, const std::array<double, N>& b) {
  return std::memcmp(a.data(), b.data(), sizeof(double) * N) == 0;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

void expect_same_effects(const AnalysisState& plain, const AnalysisState& fast, const std::string& when) {
  EXPECT_TRUE(same_bits(plain.array_effect, fast.array_effect)) << "array effects " << when;
  EXPECT_TRUE(same_bits(plain.effect_variance, fast.effect_variance)) << "variance components " << when;
  EXPECT_EQ(first_difference(plain.solution, fast.solution), "") << "solutions " << when;
  EXPECT_EQ(first_difference(plain.precision_sum, fast.precision_sum), "") << "precisions " << when;
}

void expect_same_sums(const AnalysisState& plain, const AnalysisState& fast, const std::string& when) {
  EXPECT_EQ(first_difference(plain.col_sum, fast.col_sum), "") << "sums " << when;
  EXPECT_EQ(first_difference(plain.col_sum_sq, fast.col_sum_sq), "") << "sums of squares " << when;
  EXPECT_EQ(first_difference(plain.tail_below_sum, fast.tail_below_sum), "") << "tails below 0 " << when;
  EXPECT_EQ(first_difference(plain.tail_above_sum, fast.tail_above_sum), "") << "tails above 0 " << when;
  EXPECT_EQ(first_difference(plain.beyond_ratio_sum, fast.beyond_ratio_sum), "") << "beyond the ratio " << when;
  EXPECT_TRUE(same_bits(plain.var_sum, fast.var_sum)) << when;
  EXPECT_TRUE(same_bits(plain.var_sum_sq, fast.var_sum_sq)) << when;
}

// std::mt19937_64 behind the plain UniformSource interface, with some
// uniforms replaced: the fast sampler cannot read it ahead.
class OtherSource final : public UniformSource {
 public:
  double next() override {
    const double u = uniform_from_bits(engine_());
    const auto replaced = replace.find(used_++);
    return replaced == replace.end() ? u : replaced->second;
  }
  std::uint64_t used() const { return used_; }
  std::map<std::uint64_t, double> replace;

 private:
  std::mt19937_64 engine_;
  std::uint64_t used_ = 0;
};

struct Steps {
  int threads = 1;
  int iterations = 5;
  int burn_in = 2;
  FastSampler::Tuning tuning;
};

// Runs both samplers side by side from the same start and compares after
// every step. Returns the fast sampler's statistics.
template <class Source>
FastSampler::Stats run_both(const Model& model, const Steps& run, Source& plain_source, Source& fast_source,
                            const std::function<bool()>& same_place) {
  auto plain = build(model);
  auto fast = build(model);
  // The last sampling iteration sums the conditional tails, whatever the length.
  plain->n_sampling = fast->n_sampling = run.iterations - run.burn_in;
  const std::vector<ResultColumn> columns = result_columns(*plain);
  PlainSampler plain_sampler(plain_source);
  FastSampler fast_sampler(*fast, fast_source, run.threads, run.tuning);
  for (int it = 1; it <= run.iterations; ++it) {
    const std::string when = "in iteration " + std::to_string(it);
    plain_sampler.draw_effects(*plain);
    fast_sampler.draw_effects(*fast);
    expect_same_effects(*plain, *fast, when);
    EXPECT_TRUE(same_place()) << "stream after the effects " << when;
    plain_sampler.draw_residual_variances(*plain);
    fast_sampler.draw_residual_variances(*fast);
    EXPECT_EQ(first_difference(plain->residual_variance, fast->residual_variance), "") << "residual variances " << when;
    EXPECT_TRUE(same_place()) << "stream after the residual variances " << when;
    if (it > run.burn_in) {
      plain_sampler.accumulate(*plain, columns);
      fast_sampler.accumulate(*fast, columns);
      expect_same_sums(*plain, *fast, when);
    }
    if (::testing::Test::HasFailure()) break;
  }
  return fast_sampler.stats();
}

FastSampler::Stats run_both(const Model& model, const Steps& run) {
  MersenneUniforms plain_source, fast_source;
  return run_both(model, run, plain_source, fast_source, [&] { return plain_source.engine() == fast_source.engine(); });
}

// Near-copies of one small model, each with one thing the sampler must get right.
Model with(std::string name, const std::function<void(Model&)>& change) {
  Model m;
  m.name = std::move(name);
  change(m);
  return m;
}

const std::vector<Model>& models() {
  static const std::vector<Model> table = {
      with("Basic", [](Model&) {}),
      with("OutputFlagsZero",
           [](Model& m) {
             m.flags = {0, 1, 0};
           }),
      with("ThreeResidualGroups", [](Model& m) { m.groups = 3; }),
      with("GroupsOfThreeArrays",
           [](Model& m) {
             m.arrays = 9;
             m.groups = 3;
           }),
      with("FlatPriorForCovariates",
           [](Model& m) {
             m.normal_prior = false;
             m.covariates = 2;
           }),
      with("ZeroLevelCodes",
           [](Model& m) { m.edit = [](AnalysisState& s) { s.design[2][2] = s.design[5][2] = s.design[6][1] = 0.0; }; }),
      with("ZeroCovariateValues",
           [](Model& m) { m.edit = [](AnalysisState& s) { s.design[1][3] = s.design[7][3] = 0.0; }; }),
      with("LevelNoArrayUses",
           [](Model& m) {
             m.levels = {1, 4};
             m.edit = [](AnalysisState& s) {
               for (int a = 1; a <= s.n_arrays; ++a)
                 if (s.design[a][2] == 5.0) s.design[a][2] = 2.0;
             };
           }),
      with("CovariatesOnly",
           [](Model& m) {
             m.levels = {};
             m.covariates = 2;
           }),
      with("LevelsOnly",
           [](Model& m) {
             m.covariates = 0;
             m.levels = {2, 3};
           }),
      with("ManyProbes",
           [](Model& m) {
             m.probes = 1237;
             m.arrays = 10;
             m.levels = {1, 2, 3};
             m.covariates = 2;
           }),
      with("WideArrays",
           [](Model& m) {
             m.probes = 130;
             m.arrays = 30;
             m.levels = {1, 4, 5};
             m.groups = 4;
           }),
      with("TwoHundredArrays",
           [](Model& m) {
             m.probes = 40;
             m.arrays = 200;
             m.levels = {1, 5};
             m.groups = 4;
           }),
      with("SixtyThousandProbes",
           [](Model& m) {
             m.probes = 60000;
             m.arrays = 4;
             m.levels = {1, 2};
             m.groups = 1;
           }),
      // More solution columns than the tails integrate jointly: each effect beside the mean.
      with("ManyLevels",
           [](Model& m) {
             m.probes = 300;
             m.arrays = 24;
             m.levels = {1, 9, 4};
             m.groups = 2;
           }),
      with("OneProbe", [](Model& m) { m.probes = 1; }),
      with("NoProbes", [](Model& m) { m.probes = 0; }),
      // The model of velix run: shared residual priors of non-integer df,
      // one group left flat, and the array effects' other modes.
      with("SharedResidualPriors",
           [](Model& m) {
             m.groups = 3;
             m.edit = [](AnalysisState& s) {
               s.residual_prior[1] = {.flat = false, .df = 2.37, .scale = 0.061};
               s.residual_prior[3] = {.flat = false, .df = 7.5, .scale = 0.23};
             };
           }),
      with("EqualArrayWeights",
           [](Model& m) { m.edit = [](AnalysisState& s) { s.array_effect_mode = ArrayEffectMode::equal; }; }),
      with("NoArrayEffects",
           [](Model& m) { m.edit = [](AnalysisState& s) { s.array_effect_mode = ArrayEffectMode::off; }; }),
      with("PriorAndEqualWeightsManyProbes",
           [](Model& m) {
             m.probes = 1237;
             m.arrays = 6;
             m.groups = 1;
             m.edit = [](AnalysisState& s) {
               s.array_effect_mode = ArrayEffectMode::equal;
               s.residual_prior[1] = {.flat = false, .df = 3.14159, .scale = 0.0412};
             };
           }),
      with("PriorOfLargestDfWithoutArrayEffects",
           [](Model& m) {
             m.probes = 300;
             m.groups = 1;
             m.edit = [](AnalysisState& s) {
               s.array_effect_mode = ArrayEffectMode::off;
               s.residual_prior[1] = {.flat = false, .df = 1e6, .scale = 0.09};
             };
           }),
  };
  return table;
}

struct Case {
  Model model;
  int threads;
  int segment_uniforms = 0;  // 0: as the sampler chooses
};

// Test lists and failures name the case, not its bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.model.name << ", threads: " << c.threads << ", segments: " << c.segment_uniforms;
}

class SameChain : public ::testing::TestWithParam<Case> {};

TEST_P(SameChain, EveryTableAndTheStreamBitForBit) {
  Steps run;
  run.threads = GetParam().threads;
  run.tuning.draws_per_mark = 50;
  run.tuning.segment_uniforms = GetParam().segment_uniforms;
  run_both(GetParam().model, run);
}

// Segments of 5 uniforms: the walks from a segment's two entries often do
// not meet in it, the path often leaves it at its second place, a group
// starts in the middle of one, and the first iteration's segments fall short.
std::vector<Case> cases() {
  std::vector<Case> all;
  for (const Model& m : models()) {
    for (int threads : {1, 2, 4}) all.push_back({m, threads});
    all.push_back({m, 3, 5});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Models, SameChain, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           const Case& c = info.param;
                           return c.model.name + "_" + std::to_string(c.threads) + "Threads" +
                                  (c.segment_uniforms > 0 ? "SegmentsOf" + std::to_string(c.segment_uniforms) : "");
                         });

// The ways the stream can be read and its layout repaired, each against the
// plain chain.
struct Variant {
  std::string name;
  FastSampler::Tuning tuning;
  std::function<void(const FastSampler::Stats&, int threads)> check;
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class Repairs : public ::testing::TestWithParam<std::tuple<Variant, int>> {};

TEST_P(Repairs, KeepTheChainBitForBit) {
  const auto& [variant, threads] = GetParam();
  Steps run;
  run.threads = threads;
  run.tuning = variant.tuning;
  run.tuning.draws_per_mark = 64;
  const FastSampler::Stats stats = run_both(with("ManyProbes",
                                                 [](Model& m) {
                                                   m.probes = 1237;
                                                   m.arrays = 10;
                                                   m.groups = 2;
                                                 }),
                                            run);
  variant.check(stats, threads);
}

std::vector<Variant> variants() {
  FastSampler::Tuning wrong_candidates, wrong_in_short_segments, wrong_guess, library;
  wrong_candidates.wrong_candidate_every = 997;
  wrong_in_short_segments.wrong_candidate_every = 997;
  wrong_in_short_segments.segment_uniforms = 7;
  wrong_guess.wrong_component_guess = true;
  library.library_engine = true;
  return {
      {"WrongCandidates", wrong_candidates,
       [](const FastSampler::Stats& s, int) {
         EXPECT_GT(s.literal_draws, 0);
         EXPECT_GT(s.redone_chains, 0);
       }},
      // Where threads walk segments of the stream, a wrong candidate's draw
      // is found from the segment it lies in, and the draws are walked again
      // where the segments first walked fall short.
      {"WrongCandidatesInShortSegments", wrong_in_short_segments,
       [](const FastSampler::Stats& s, int threads) {
         EXPECT_GT(s.literal_draws, 0);
         EXPECT_GT(s.redone_chains, 0);
         EXPECT_EQ(s.walked_again > 0, threads > 1);
       }},
      // The guess is made only where a background thread lays out the draws.
      {"WrongComponentGuess", wrong_guess,
       [](const FastSampler::Stats& s, int threads) { EXPECT_EQ(s.relaid_streams > 0, threads > 1); }},
      {"LibraryEngine", library, [](const FastSampler::Stats& s, int) { EXPECT_EQ(s.relaid_streams, 0); }},
  };
}

INSTANTIATE_TEST_SUITE_P(Ways, Repairs, ::testing::Combine(::testing::ValuesIn(variants()), ::testing::Values(1, 2, 4)),
                         [](const ::testing::TestParamInfo<std::tuple<Variant, int>>& info) {
                           return std::get<0>(info.param).name + "_" + std::to_string(std::get<1>(info.param)) +
                                  "Threads";
                         });

// A source other than MersenneUniforms is read in order, never ahead.
TEST(FastSampler, AnyOtherSourceGivesTheSameChainAndIsReadAlike) {
  for (int threads : {1, 3}) {
    OtherSource plain_source, fast_source;
    Steps run;
    run.threads = threads;
    run_both(models()[0], run, plain_source, fast_source, [&] { return plain_source.used() == fast_source.used(); });
  }
}

// CHIN's literal test for the candidate (u1, u2) at scale a: 0 not positive,
// 1 rejected, 2 accepted.
int literal_verdict(double a, double b, double u1, double u2) {
  const double w = 14.0 * a / std::sqrt(b);
  const double x = a - w + 2.0 * w * u1;
  if (!(x > 0.0)) return 0;
  const double log_max = chin_log_density(a, b, a * b / (b + 2.0));
  return u2 < std::exp(chin_log_density(a, b, x) - log_max) ? 2 : 1;
}

double literal_ratio(double a, double b, double u1) {
  const double w = 14.0 * a / std::sqrt(b);
  const double x = a - w + 2.0 * w * u1;
  return std::exp(chin_log_density(a, b, x) - chin_log_density(a, b, a * b / (b + 2.0)));
}

// The first residual draw's candidate is put exactly on CHIN's boundary, at
// the ratio itself or just below it: CHIN rejects the one and accepts the
// other, while the scale-free evaluation cannot tell them apart. The fast
// sampler must notice and redo the draw (and, where it guessed wrong, every
// draw after it).
TEST(FastSampler, CandidatesOnChinsBoundaryAreRedoneByChin) {
  const Model model = with("Small", [](Model& m) { m.probes = 5; });
  // The place of the first residual draw and its scale, from a plain run.
  OtherSource probe_source;
  auto s = build(model);
  PlainSampler probe(probe_source);
  probe.draw_effects(*s);
  const std::uint64_t first = probe_source.used();
  double sse = 0.0;
  int n = 0;
  for (int a = 1; a <= s->n_arrays; ++a) {
    if (s->residual_group(a) != 1) continue;
    double r = s->expr.at(1, a) - s->array_effect[a];
    for (int k = 1; k <= s->n_discrete; ++k)
      if (s->level_code(a, k) != 0) r -= s->solution.at(1, s->level_code(a, k));
    for (int c = 1; c <= s->n_continuous; ++c)
      if (s->covariate(a, c) != 0.0) r -= s->solution.at(1, s->n_levels_total + c) * s->covariate(a, c);
    sse += r * r;
    ++n;
  }
  const double a = sse / (n - 2), b = n - 2, u1 = 0.45;
  const double ratio = literal_ratio(a, b, u1);
  const ScaleFreeChin chin(b, true);

  int disagreements = 0;
  for (const double u2 : {ratio, std::nextafter(ratio, 0.0)}) {
    const ChinDecision guess = chin.decide(u1, u2);
    EXPECT_FALSE(guess.certain);
    const int literal = literal_verdict(a, b, u1, u2);
    const bool disagree = (guess.verdict == ChinVerdict::accepted) != (literal == 2);
    disagreements += disagree;
    for (int threads : {1, 2}) {
      OtherSource plain_source, fast_source;
      plain_source.replace = fast_source.replace = {{first, u1}, {first + 1, u2}};
      Steps run;
      run.threads = threads;
      // Where a draw is redone with another count of uniforms than laid out,
      // what the layout read beyond stays in line for the draws after it:
      // the source may then be ahead, but the chain is the plain one.
      const FastSampler::Stats stats =
          run_both(model, run, plain_source, fast_source, [&] { return plain_source.used() <= fast_source.used(); });
      EXPECT_GE(stats.literal_draws, 1);
      // A wrong guess takes another count of uniforms: every later draw is CHIN's.
      EXPECT_EQ(stats.redone_chains > 0, disagree);
    }
  }
  EXPECT_GE(disagreements, 1);
}

// Data in units of 1e30 give residual scales outside the range the
// scale-free decisions are proven for: those residual draws are CHIN's. The
// chain stays the plain one, and reaching the draws costs no more than one
// replay of each laid-out draw: CHIN makes all of them at once where they
// are many, and the repair walks on from each redone draw where they are few.
TEST(FastSampler, ScalesOutsideTheProvenRangeAreChins) {
  enum class Repair { all_at_once, each_draw, walking_on };
  struct Units {
    const char* name;
    int probes;
    int huge_every;  // every huge_every-th probe is in units of 1e30, and the next one its negative
    Repair repair;
  };
  for (const Units& units :
       {Units{"AllHuge", 1237, 1, Repair::all_at_once}, Units{"FewProbesAllHuge", 100, 1, Repair::each_draw},
        Units{"FewHugeAmongMany", 1237, 40, Repair::walking_on}}) {
    const Model model = with(units.name, [&](Model& m) {
      m.probes = units.probes;
      m.arrays = 10;
      // Huge probes among others come in pairs of opposite sign, so that the
      // array effects stay of the other probes' size and their scales in the range.
      m.edit = [&](AnalysisState& s) {
        for (int p = 1; p <= s.n_probes; ++p)
          for (int a = 1; a <= s.n_arrays; ++a) {
            double& y = s.expr.at(p, a);
            if (p % units.huge_every == 0)
              y *= 1e30;
            else if (p % units.huge_every == 1 && p > 1)
              y = -s.expr.at(p - 1, a);
          }
      };
    });
    for (int threads : {1, 2}) {
      Steps run;
      run.threads = threads;
      run.tuning.draws_per_mark = 64;
      const FastSampler::Stats stats = run_both(model, run);
      const long draws = static_cast<long>(units.probes) * model.groups;
      EXPECT_GE(stats.literal_draws, run.iterations) << units.name;
      EXPECT_LE(stats.replayed_draws, run.iterations * draws) << units.name;
      switch (units.repair) {
        case Repair::all_at_once: EXPECT_EQ(stats.redone_chains, run.iterations) << units.name; break;
        case Repair::each_draw: EXPECT_EQ(stats.literal_draws, run.iterations * draws) << units.name; break;
        case Repair::walking_on: EXPECT_GT(stats.replayed_draws, 0) << units.name; break;
      }
    }
  }
}

// Stops with the plain sampler's message when CHIN cannot draw.
TEST(FastSampler, StopsWhereThePlainSamplerStops) {
  const std::vector<Model> failing = {
      // A variance component with no degrees of freedom.
      with("Component", [](Model& m) { m.edit = [](AnalysisState& s) { s.prior_df[2] = -s.n_probes * 3.0; }; }),
      // A residual variance that overflows (and no variance components).
      with("Residual",
           [](Model& m) {
             m.levels = {};
             m.covariates = 2;
             m.normal_prior = false;
             m.probes = 70;
             m.edit = [](AnalysisState& s) { s.expr.at(67, 11) = 1e200; };
           }),
  };
  for (const Model& model : failing)
    for (int threads : {1, 2}) {
      std::string messages[2];
      for (int fast = 0; fast < 2; ++fast) {
        auto s = build(model);
        MersenneUniforms source;
        std::unique_ptr<ChainSampler> sampler;
        if (fast)
          sampler = std::make_unique<FastSampler>(*s, source, threads);
        else
          sampler = std::make_unique<PlainSampler>(source);
        try {
          for (int it = 0; it < 3; ++it) {
            sampler->draw_effects(*s);
            sampler->draw_residual_variances(*s);
          }
        } catch (const VelixError& error) {
          messages[fast] = error.what();
        }
      }
      EXPECT_NE(messages[0], "") << model.name;
      EXPECT_EQ(messages[0], messages[1]) << model.name << " with " << threads << " threads";
    }
}

// Every decision called certain is CHIN's, over scales from 1e-38 to 1e38,
// for the degrees of freedom of residual groups and of variance components,
// with candidates spread over the window and second uniforms drawn both at
// random and next to the ratio; and the table's quick answers are decide()'s.
TEST(ScaleFreeChin, CertainDecisionsAreChins) {
  std::mt19937_64 engine(3);
  auto uniform = [&] { return uniform_from_bits(engine()); };
  for (const double b : {1.0, 2.0, 7.0, 23.0, 98.0, 5004.0}) {
    const ScaleFreeChin table(b, true), plain(b, false);
    long certain = 0;
    for (int i = 0; i < 100000; ++i) {
      const double a = std::pow(10.0, -38.0 + 76.0 * uniform());
      const double u1 = uniform();
      double u2 = uniform();
      if (i % 2 == 1) u2 = std::min(literal_ratio(a, b, u1) * (1.0 + (uniform() - 0.5) * 1e-8), 0.999);
      const int literal = literal_verdict(a, b, u1, u2);
      for (const ScaleFreeChin* chin : {&table, &plain}) {
        const ChinDecision d = chin->decide(u1, u2);
        if (!d.certain) continue;
        ++certain;
        ASSERT_EQ(static_cast<int>(d.verdict), literal) << "df " << b << " scale " << a << " u " << u1 << " " << u2;
      }
      bool accept = false;
      if (table.quick(u1, u2, accept)) {
        const ChinDecision d = table.decide(u1, u2);
        ASSERT_TRUE(d.certain);
        ASSERT_EQ(accept, d.verdict == ChinVerdict::accepted);
      }
    }
    EXPECT_GT(certain, 90000) << "df " << b;
  }
}

// The largest second uniform that quick() accepts for u1 and the smallest
// it rejects, found by bisection on the bits (which order nonnegative
// doubles), or -1 where there is none in [0, 1].
std::pair<double, double> quick_bounds(const ScaleFreeChin& chin, double u1) {
  auto first_where = [&](auto holds) {  // the first double in [0, 1] where holds, or -1
    std::uint64_t lo = 0, hi = std::bit_cast<std::uint64_t>(1.0);
    if (!holds(1.0)) return -1.0;
    while (lo < hi) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      if (holds(std::bit_cast<double>(mid)))
        hi = mid;
      else
        lo = mid + 1;
    }
    return std::bit_cast<double>(lo);
  };
  bool accept = false;
  const double past_accepted = first_where([&](double u2) { return !(chin.quick(u1, u2, accept) && accept); });
  const double rejected = first_where([&](double u2) { return chin.quick(u1, u2, accept) && !accept; });
  return {past_accepted > 0.0 ? std::nextafter(past_accepted, 0.0) : -1.0, rejected};
}

// The table at the ends of its cells, where a cell taken for its neighbour
// or a bound rounded the wrong way would show: first uniforms at every
// multiple of 2^-13 (every cell end where most candidates fall), octave by
// octave down to 2^-20, and at the ends of [0, 1), each with its neighbour
// below; second uniforms at the table's own bounds for them, next to the
// ratio and at the ends of their range. Wherever quick() answers, decide() is
// certain of the same verdict, and it is CHIN's at the smallest and the
// largest scale; outside [0, 1), where quick() is not asked, so is every
// certain verdict of decide().
TEST(ScaleFreeChin, QuickAnswersAtCellEndsAreChins) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> firsts = {0.0, 0x1p-1074, 1.0 - 0x1p-53};
  for (int k = 1; k < 8192; ++k) firsts.push_back(k * 0x1p-13);
  for (int j = 1; j <= 20; ++j)
    for (int k = 0; k < 64; ++k) firsts.push_back(std::ldexp(1.0 + k / 64.0, -j));
  for (std::size_t i = 1, n = firsts.size(); i < n; ++i) firsts.push_back(std::nextafter(firsts[i], 0.0));
  for (const double b : {1.0, 2.0, 8.0, 29.0, 104.0, 195.0, 5004.0}) {
    const ScaleFreeChin chin(b, true);
    long answered = 0, bounds = 0;
    for (const double u1 : firsts) {
      std::vector<double> seconds = {0.0, 0x1p-900, std::nextafter(0x1p-900, 1.0), 0.5, 1.0, 2.0, inf, nan};
      const auto [accepted, rejected] = quick_bounds(chin, u1);
      for (const double u2 : {accepted, rejected})
        if (u2 >= 0.0) seconds.push_back(u2), ++bounds;
      const double ratio = literal_ratio(1.0, b, u1);
      for (int k = 2; k <= 24; k += 2)
        for (const double side : {-1.0, 1.0}) seconds.push_back(ratio * (1.0 + side * std::ldexp(1.0, -k)));
      for (const double u2 : seconds) {
        bool accept = false;
        if (!chin.quick(u1, u2, accept)) continue;
        ++answered;
        const ChinDecision d = chin.decide(u1, u2);
        ASSERT_TRUE(d.certain) << "df " << b << " u " << u1 << " " << u2;
        ASSERT_EQ(accept, d.verdict == ChinVerdict::accepted) << "df " << b << " u " << u1 << " " << u2;
        for (const double a : {1e-38, 1e38})
          ASSERT_EQ(static_cast<int>(d.verdict), literal_verdict(a, b, u1, u2))
              << "df " << b << " scale " << a << " u " << u1 << " " << u2;
      }
    }
    for (const double u1 : {-0.0, -0.25, 1.0, 1.5, inf, nan})
      for (const double u2 : {0.25, 0.999}) {
        const ChinDecision d = chin.decide(u1, u2);
        if (!d.certain) continue;
        for (const double a : {1e-38, 1e38})
          ASSERT_EQ(static_cast<int>(d.verdict), literal_verdict(a, b, u1, u2))
              << "df " << b << " scale " << a << " u " << u1 << " " << u2;
      }
    EXPECT_GT(answered, static_cast<long>(firsts.size()) * 10) << "df " << b;
    EXPECT_GT(bounds, static_cast<long>(firsts.size()) / 2) << "df " << b;
  }
}

// The fast generator is std::mt19937_64 output for output, takes over an
// engine anywhere in its stream and gives it back where it stopped.
TEST(FastMersenne, IsTheLibrarysEngine) {
  std::mt19937_64 engine;
  engine.discard(1000);
  FastMersenne mt;
  ASSERT_TRUE(mt.load(engine));
  std::vector<double> bulk(5000);
  mt.fill(bulk.data(), 777);
  mt.fill(bulk.data() + 777, bulk.size() - 777);
  for (double u : bulk) ASSERT_EQ(u, uniform_from_bits(engine()));
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(mt.next(), uniform_from_bits(engine()));
  std::mt19937_64 back;
  ASSERT_TRUE(mt.store(back));
  EXPECT_TRUE(back == engine);
}

// The lane-wise deviates are normal_from_uniform's, at random uniforms and
// at the edges: 0.5, its neighbours, the smallest and the largest.
TEST(FastVectors, NormalDeviatesAreThePlainOnes) {
  std::vector<double> u = {0.5, std::nextafter(0.5, 0.0), std::nextafter(0.5, 1.0), 0x1p-53, 1.0 - 0x1p-53, 0.25};
  std::mt19937_64 engine(5);
  while (u.size() < 100000) u.push_back(uniform_from_bits(engine()));
  std::vector<double> z(u.size()), work(u.size());
  vec::normal_deviates(u.data(), z.data(), work.data(), static_cast<int>(u.size()));
  for (std::size_t i = 0; i < u.size(); ++i) {
    const double expected = normal_from_uniform(u[i]);
    ASSERT_EQ(std::memcmp(&z[i], &expected, sizeof expected), 0) << "u " << u[i];
  }
}

}  // namespace
}  // namespace velix::testing
