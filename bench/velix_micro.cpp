// velix_micro: Google Benchmark timings of the sampler's kernels: the
// uniforms, the normal deviates, one CHIN draw (by CHIN and laid out
// scale-free), the layout's decisions per candidate, and the data passes of
// one iteration on one thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/analysis_state.h"
#include "core/result_columns.h"
#include "sampler/fast/candidate_walk.h"
#include "sampler/fast/sampler.h"
#include "sampler/fast/scale_free_chin.h"
#include "sampler/fast/uniforms.h"
#include "sampler/fast/vectors.h"
#include "sampler/gibbs_sampler.h"
#include "sampler/variates.h"

namespace {

using namespace velix;

constexpr int run = 4096;

void BM_LibraryUniforms(benchmark::State& state) {
  std::mt19937_64 engine;
  std::vector<double> out(run);
  for (auto _ : state) {
    for (double& u : out) u = uniform_from_bits(engine());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * run);
}
BENCHMARK(BM_LibraryUniforms);

void BM_FastUniforms(benchmark::State& state) {
  FastMersenne mt;
  mt.load(std::mt19937_64());
  std::vector<double> out(run);
  for (auto _ : state) {
    mt.fill(out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * run);
}
BENCHMARK(BM_FastUniforms);

void BM_NormalDeviates(benchmark::State& state) {
  FastMersenne mt;
  mt.load(std::mt19937_64());
  std::vector<double> u(run), z(run);
  mt.fill(u.data(), u.size());
  for (auto _ : state) {
    for (int i = 0; i < run; ++i) z[i] = normal_from_uniform(u[i]);
    benchmark::DoNotOptimize(z.data());
  }
  state.SetItemsProcessed(state.iterations() * run);
}
BENCHMARK(BM_NormalDeviates);

void BM_NormalDeviatesLanes(benchmark::State& state) {
  FastMersenne mt;
  mt.load(std::mt19937_64());
  std::vector<double> u(run), z(run), work(run);
  mt.fill(u.data(), u.size());
  for (auto _ : state) {
    vec::normal_deviates(u.data(), z.data(), work.data(), run);
    benchmark::DoNotOptimize(z.data());
  }
  state.SetItemsProcessed(state.iterations() * run);
}
BENCHMARK(BM_NormalDeviatesLanes);

// One residual-variance draw with 23 degrees of freedom (groups of 25 arrays).
void BM_ChinLiteral(benchmark::State& state) {
  MersenneUniforms source;
  double sum = 0.0;
  for (auto _ : state) sum += CHIN(source, 0.09, 23.0);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChinLiteral);

// The same draw decided scale-free, one candidate after another (how a
// flagged draw is replayed).
void BM_ChinScaleFree(benchmark::State& state) {
  FastMersenne mt;
  mt.load(std::mt19937_64());
  FastMersenneStream stream(mt);
  const ScaleFreeChin chin(23.0, true);
  ChinSabotage none;
  double sum = 0.0;
  for (auto _ : state) {
    bool uncertain = false;
    sum += chin.draw(stream, none, uncertain);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChinScaleFree);

// The layout's walk along a window of the stream, the filling of the window
// included: the steps computed ahead, the table's branch-free decisions, one
// write per candidate. Items are draws.
struct DrawSink {
  double* out;
  void take(std::size_t n, std::size_t, double u) { out[n] = u; }
  void doubt(std::size_t, std::size_t) {}
};

void BM_ChinWalk(benchmark::State& state) {
  FastMersenne mt;
  mt.load(std::mt19937_64());
  const ScaleFreeChin chin(23.0, true);
  const ChinSabotage none;
  std::vector<double> u(run + 2), out(run);
  std::vector<std::uint8_t> steps(run + 2);
  DrawSink sink{out.data()};
  long draws = 0;
  for (auto _ : state) {
    mt.fill(u.data(), u.size());
    chin.steps(u.data(), steps.data(), u.size());
    std::size_t n = 0;
    (void)fast::walk_candidates<false>(chin, u.data(), steps.data(), 0, run, n, run, sink, none, 0);
    draws += static_cast<long>(n);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(draws);
}
BENCHMARK(BM_ChinWalk);

// The layout's decisions alone, by the layout's own walk along a window of
// the stream (filled outside the timing): the steps computed ahead, then each
// candidate by the table or, where it leaves one open, by decide(). For df 2
// (residual groups of 4 arrays), 8, 29 and 104: ns per candidate, and the
// share of candidates left to decide().
void BM_ChinCandidates(benchmark::State& state) {
  constexpr std::size_t window = 4096;
  FastMersenne mt;
  mt.load(std::mt19937_64());
  const ScaleFreeChin chin(static_cast<double>(state.range(0)), true);
  const ChinSabotage none;
  std::vector<double> u(window + 2), out(window);
  std::vector<std::uint8_t> steps(window + 2);
  DrawSink sink{out.data()};
  double seconds = 0.0;
  long candidates = 0, left = 0;
  for (auto _ : state) {
    mt.fill(u.data(), u.size());
    const auto start = std::chrono::steady_clock::now();
    chin.steps(u.data(), steps.data(), u.size());
    std::size_t n = 0;
    (void)fast::walk_candidates<false>(chin, u.data(), steps.data(), 0, window, n, window, sink, none, 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    seconds += took.count();
    benchmark::DoNotOptimize(out.data());
    // The same candidates again, counted.
    for (std::size_t i = 0; i < window; ++candidates) {
      bool accept;
      if (chin.quick(u[i], u[i + 1], accept)) {
        i += steps[i];
        continue;
      }
      ++left;
      i += chin.decide(u[i], u[i + 1]).verdict == ChinVerdict::nonpositive ? 1 : 2;
    }
  }
  state.counters["ns_per_candidate"] = 1e9 * seconds / static_cast<double>(candidates);
  state.counters["left_to_decide"] = static_cast<double>(left) / static_cast<double>(candidates);
  state.SetItemsProcessed(candidates);
}
BENCHMARK(BM_ChinCandidates)->Arg(2)->Arg(8)->Arg(29)->Arg(104)->UseManualTime();

// 20000 probes on 24 arrays: a one-level and a four-level effect, one
// covariate with a normal prior, two residual groups.
std::unique_ptr<AnalysisState> model() {
  auto state = std::make_unique<AnalysisState>();
  AnalysisState& s = *state;
  s.n_probes = 20000;
  s.n_arrays = 24;
  size_array_tables(s);
  s.n_discrete = 2;
  s.n_continuous = 1;
  s.n_effects = 3;
  s.effect_levels = {0, 1, 4, 1};
  s.effect_output = {0, 1, 1, 1};
  s.prior_scale = {0, 1.0, 0.5, 0.1};
  s.prior_df = {0, 4.0, 4.0, 4.0};
  s.continuous_prior_normal = true;
  s.n_residual_groups = 2;
  s.n_levels_total = 5;
  s.n_solution_columns = 6;
  std::mt19937_64 engine(7);
  std::normal_distribution<double> normal;
  for (int a = 1; a <= s.n_arrays; ++a) {
    s.design[a][1] = 1;
    s.design[a][2] = 2 + (a - 1) % 4;
    s.design[a][3] = normal(engine);
    s.design[a][4] = a <= 12 ? 1 : 2;
  }
  s.expr.resize(s.n_probes, s.n_arrays);
  for (int a = 1; a <= s.n_arrays; ++a)
    for (int p = 1; p <= s.n_probes; ++p) s.expr.at(p, a) = 8.0 + 0.3 * normal(engine);
  allocate_tables(s, count_result_columns(s));
  set_starting_values(s);
  return state;
}

template <class Sampler>
void one_iteration(benchmark::State& bench, Sampler& sampler, AnalysisState& s) {
  const std::vector<ResultColumn> columns = result_columns(s);
  for (auto _ : bench) {
    sampler.draw_effects(s);
    sampler.draw_residual_variances(s);
    sampler.accumulate(s, columns);
  }
  bench.SetItemsProcessed(bench.iterations() * s.n_probes);
}

void BM_PlainIteration(benchmark::State& bench) {
  auto s = model();
  MersenneUniforms source;
  PlainSampler sampler(source);
  one_iteration(bench, sampler, *s);
}
BENCHMARK(BM_PlainIteration)->Unit(benchmark::kMillisecond);

void BM_FastIteration(benchmark::State& bench) {
  auto s = model();
  MersenneUniforms source;
  FastSampler sampler(*s, source, static_cast<int>(bench.range(0)));
  one_iteration(bench, sampler, *s);
}
BENCHMARK(BM_FastIteration)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
