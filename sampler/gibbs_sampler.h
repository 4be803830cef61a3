// The Gibbs sampler of the linear mixed model
//   y[p][a] = array_effect[a] + sum_k solution[p][c_k(a)] + sum_c solution[p][L + c] x_c(a) + e[p][a],
// e[p][a] ~ N(0, residual_variance[p][g(a)]), and the chain that runs it.
#pragma once

#include <cstdio>
#include <functional>
#include <vector>

#include "core/analysis_state.h"
#include "core/result_columns.h"
#include "sampler/chain_length.h"
#include "sampler/posterior.h"
#include "sampler/uniform_source.h"

namespace velix {

// The draws of one iteration, split where the variance trace is written.
class ChainSampler {
 public:
  virtual ~ChainSampler() = default;
  // Array effects, discrete effects, continuous effects, variance components.
  virtual void draw_effects(AnalysisState& state) = 0;
  // The residual variance of every probe and residual group.
  virtual void draw_residual_variances(AnalysisState& state) = 0;
  // One sampling iteration's posterior sums.
  virtual void accumulate(AnalysisState& state, const std::vector<ResultColumn>& columns) = 0;
};

// The sampler as the model's full conditionals read, one loop per step, in
// the fixed order of draws. It is the reference every faster sampler matches.
class PlainSampler final : public ChainSampler {
 public:
  explicit PlainSampler(UniformSource& source) : source_(source) {}
  void draw_effects(AnalysisState& state) override;
  void draw_residual_variances(AnalysisState& state) override;
  void accumulate(AnalysisState& state, const std::vector<ResultColumn>& columns) override;

  void draw_array_effects(AnalysisState& state);
  void draw_discrete_effect(AnalysisState& state, int k);
  void draw_continuous_effect(AnalysisState& state, int c);
  void draw_variance_components(AnalysisState& state);

 private:
  UniformSource& source_;
  std::vector<double> residual_sums_, weight_sums_;  // per array: the array effects' sums over the probes
};

// Told of each iteration (1 to last) before its draws.
using ChainProgress = std::function<void(int iteration, int last)>;

// The classic progress: the line " Iteration N" on `screen` for every iteration.
ChainProgress iteration_lines(std::FILE* screen);

// The chain of burn_in + n_sampling iterations: the progress, the draws, a
// trace record, the accumulation after the burn-in, and `at_last_iteration`
// inside the last iteration. With a `length`, burn_in and n_sampling are
// caps: the burn-in and the sampling end where it says, and the state's
// burn_in and n_sampling become the lengths run.
void run_chain(AnalysisState& state, const std::vector<ResultColumn>& columns, ChainSampler& sampler,
               VarianceTrace& trace, const ChainProgress& progress, const std::function<void()>& at_last_iteration,
               ChainLength* length = nullptr);
// The same with the classic progress on `screen`.
void run_chain(AnalysisState& state, const std::vector<ResultColumn>& columns, ChainSampler& sampler,
               VarianceTrace& trace, std::FILE* screen, const std::function<void()>& at_last_iteration);

}  // namespace velix
