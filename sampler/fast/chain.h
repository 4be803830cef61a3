// The fast sampler's passes over the data, common to every kind of stream.
// A pass runs over probes (or arrays) in tasks of the thread pool; each task
// writes its own share, so the results are the same for any thread count.
// How the stream is read around the passes is StreamChain's (stream_chain.h).
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "core/analysis_state.h"
#include "core/result_columns.h"
#include "core/thread_pool.h"
#include "sampler/fast/effects_scratch.h"
#include "sampler/fast/model_layout.h"
#include "sampler/fast/sampler.h"
#include "sampler/fast/scale_free_chin.h"
#include "sampler/variance_draws.h"
#include "sampler/variates.h"

namespace velix {

namespace fast {

// The residual variances' draws of one iteration, in the order of the
// stream (groups in order, probes in order within a group), as the passes
// and the layout of the draws along the stream share them.
struct ResidualDraws {
  const Layout* layout = nullptr;
  std::vector<ScaleFreeChin> chin;  // per group: the scale-free decisions of its df
  std::vector<bool> valid;          // per group: CHIN can draw with its df
  std::vector<double> residual_ss;  // per draw: the probe's sum of squared residuals in the group
  // Per draw: the first uniform of the accepted candidate, or -1 where CHIN
  // itself must make the draw.
  std::vector<double> accepted_uniform;

  ChinArguments arguments(std::size_t d) const {
    const int g = layout->group_of_draw(d);
    return residual_arguments(residual_ss[d], layout->group_prior_ss[g], layout->group_df[g]);
  }
};

}  // namespace fast

class FastSampler::Chain {
 public:
  Chain(const AnalysisState& s, int threads, const Tuning& tuning);
  virtual ~Chain() = default;
  virtual void draw_effects(AnalysisState& s) = 0;
  virtual void draw_residual_variances(AnalysisState& s) = 0;

  void accumulate(AnalysisState& s, const std::vector<ResultColumn>& columns);

  int threads() const { return pool_.threads(); }
  Stats stats;

 protected:
  // Sizes every working table for the model of `s`.
  void fit(const AnalysisState& s);

  // The weights 1 / residual variance of every probe and group.
  void weights_pass(const AnalysisState& s);
  // The array effects' weighted residual sums over the probes in order (one
  // array per chain), and the weight sums, which are alike for the arrays of
  // a group; with equal weights, the plain residual sums and the sums of the
  // residual variances. Nothing without array effects.
  void array_effect_sums(const AnalysisState& s);
  void draw_array_effects(AnalysisState& s) const;
  // Every discrete and continuous effect of every probe, in the plain
  // sampler's order within a probe, and then the probe's sums of squared
  // residuals per group.
  void effects_pass(AnalysisState& s);
  // The uniforms of effect k's deviates for the next `count` (probe, level)
  // places of task `task`, which reads its share of the stream in order.
  virtual void read_uniforms(int task, int k, double* out, std::size_t count) = 0;
  // Which probes each task of the effects pass takes, in the stream's terms:
  // the number of effect k's deviates of task t.
  std::size_t task_deviates(int task, int k) const;
  // The sum of squares of each variance component's solutions: columns in
  // order, probes in order within a column; one chain per component.
  void component_sums(const AnalysisState& s);
  template <class Source>
  void draw_components(AnalysisState& s, Source& source);
  // Every residual variance whose draw was laid out with certain decisions,
  // from its accepted uniform; the others are marked for CHIN. Stops the run
  // at the first draw CHIN could not make, as the plain sampler does.
  void residual_pass(AnalysisState& s);

  fast::Layout m_;
  Tuning tuning_;
  std::vector<double> array_uniforms_;  // uniforms of the array effects' deviates
  int effect_tasks_ = 0;
  std::vector<double> weights_;  // per group and probe: 1 / residual variance
  std::vector<double> ones_;     // per probe: the weight 1 of the array effects' equal-weight sums
  fast::ResidualDraws residuals_;
  std::vector<ScaleFreeChin> component_chin_;
  std::vector<bool> component_valid_;
  std::vector<double> residual_sum_;                          // per array, 1-based
  std::array<double, MAX_RESIDUAL_GROUPS + 1> weight_sum_{};  // with equal weights: the variances' sums
  std::array<double, MAX_EFFECTS + 1> component_ss_{};
  long draws_for_chin_ = 0;  // residual draws the last residual pass left to CHIN
  ThreadPool pool_;
  std::vector<fast::EffectsScratch> effects_scratch_;  // per slot of pool_

 private:
  void effects_block(AnalysisState& s, int task, int p0, int n, fast::EffectsScratch& scratch);
};

template <class Source>
void FastSampler::Chain::draw_components(AnalysisState& s, Source& source) {
  for (int k = 1; k <= m_.n_components; ++k) {
    const ChinArguments arguments = component_arguments(s, k, component_ss_[k]);
    check_component_draw(arguments, k);
    s.effect_variance[k] = CHIN(source, arguments.scale, arguments.df);
  }
}

}  // namespace velix
