/*
 * Shares the per-probe work of one sampler iteration over the thread pool. `fit` sizes the working
 * tables from the state's counts, and the other passes index into them. Where array effects use
 * weights, `weights_pass` must run before `array_effect_sums`, whose sums `draw_array_effects`
 * then combines with the stored uniforms. `residual_pass` turns squared residual sums and laid-out
 * uniforms into variances, and marks with -1 the draws it leaves to CHIN.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "sampler/conditional_tails.h"
#include "sampler/fast/chain.h"
#include "sampler/fast/kernels.h"
#include "sampler/posterior.h"
#include "sampler/variance_draws.h"
#include "sampler/variates.h"

namespace velix {

using fast::arrays_per_task;
using fast::block;
using fast::blocks_per_task;
using fast::tail_probes_per_task;
using fast::Term;

FastSampler::Chain::Chain(const AnalysisState& s, int threads, const Tuning& tuning)
    : tuning_(tuning),
      pool_(threads > 0 ? threads : default_thread_count()),
      effects_scratch_(static_cast<std::size_t>(pool_.threads())) {
  fit(s);
}

void FastSampler::Chain::accumulate(AnalysisState& s, const std::vector<ResultColumn>& columns) {
  const int P = s.n_probes;
  // The tails cost far more per probe than the sums: smaller tasks spread them over the threads.
  // About 2 ns a result column and probe.
  const int per_task = s.conditional_tails && tail_weight(s) > 0
                           ? tail_probes_per_task
                           : fast::light_task_probes(2.0 * (static_cast<double>(columns.size()) + 1));
  // Probes count from 1 here and the number of tasks rounds up: 10 probes at 4 a task give the
  // ranges 1-4, 5-8 and 9-10.
  pool_.parallel_for((P + per_task - 1) / per_task, [&](int task) {
    const int first = task * per_task + 1, last = std::min(P, first + per_task - 1);
    accumulate_columns(s, columns, first, last);
    if (s.conditional_tails) accumulate_conditional_tails(s, columns, first, last);
  });
  finish_accumulation(s);
}

void FastSampler::Chain::fit(const AnalysisState& s) {
  m_ = fast::make_layout(s);
  const bool array_effects = m_.array_effect != ArrayEffectMode::off;
  array_uniforms_.assign(array_effects ? static_cast<std::size_t>(m_.n_arrays) : 0, 0.0);
  ones_.assign(m_.array_effect == ArrayEffectMode::equal ? static_cast<std::size_t>(m_.n_probes) : 0, 1.0);
  residual_sum_.assign(static_cast<std::size_t>(m_.n_arrays) + 1, 0.0);
  // Rounds up twice, to blocks and then to tasks: 17 probes in blocks of 4, two blocks a task,
  // would make 5 blocks and 3 tasks.
  effect_tasks_ = ((m_.n_probes + block - 1) / block + blocks_per_task - 1) / blocks_per_task;
  weights_.assign(m_.draws(), 0.0);
  // The pointer ties residuals_ to this object's own m_, so a refit is seen through it, but the
  // chain must stay where it is in memory.
  residuals_.layout = &m_;
  residuals_.residual_ss.assign(m_.draws(), 0.0);
  residuals_.accepted_uniform.assign(m_.draws(), 0.0);
  residuals_.chin.assign(static_cast<std::size_t>(m_.n_groups) + 1, ScaleFreeChin());
  residuals_.valid.assign(static_cast<std::size_t>(m_.n_groups) + 1, false);
  for (int g = 1; g <= m_.n_groups; ++g) {
    // The real scales are not known yet, so a scale of 1 lets only the df decide; `residual_pass`
    // tests each draw's own scale.
    residuals_.valid[g] = chin_arguments_valid(1.0, m_.group_df[g]);
    if (residuals_.valid[g]) residuals_.chin[g] = ScaleFreeChin(m_.group_df[g], true);
  }
  component_chin_.assign(static_cast<std::size_t>(m_.n_components) + 1, ScaleFreeChin());
  component_valid_.assign(static_cast<std::size_t>(m_.n_components) + 1, false);
  for (int k = 1; k <= m_.n_components; ++k) {
    const double df = component_df(s, k);
    component_valid_[k] = chin_arguments_valid(1.0, df);
    if (component_valid_[k]) component_chin_[k] = ScaleFreeChin(df, false);
  }
}

void FastSampler::Chain::weights_pass(const AnalysisState& s) {
  const int P = m_.n_probes;
  // About half a nanosecond a division, four at a time.
  const int per_task = fast::light_task_probes(0.5 * m_.n_groups);
  pool_.parallel_for((P + per_task - 1) / per_task, [&](int task) {
    const int lo = task * per_task, hi = std::min(P, lo + per_task);
    for (int g = 1; g <= m_.n_groups; ++g) {
      const double* __restrict v = s.residual_variance.column(g);
      double* __restrict w = weights_.data() + static_cast<std::size_t>(g - 1) * P;
      for (int p = lo; p < hi; ++p) w[p] = 1.0 / v[p];
    }
  });
}

void FastSampler::Chain::array_effect_sums(const AnalysisState& s) {
  if (m_.array_effect == ArrayEffectMode::off) return;
  const bool equal = m_.array_effect == ArrayEffectMode::equal;
  const int A = m_.n_arrays, P = m_.n_probes;
  const int array_tasks = (A + arrays_per_task - 1) / arrays_per_task;
  // One index covers two kinds of task: with 10 arrays at 4 a task, tasks 0 to 2 sum the arrays'
  // residuals and task 3 sums the weights of group 1.
  pool_.parallel_for(array_tasks + m_.n_groups, [&](int task) {
    if (task >= array_tasks) {
      const int g = task - array_tasks + 1;
      // With equal effects the sum is of the variances themselves, and weights_ is not read in
      // this mode.
      const double* w = equal ? s.residual_variance.column(g) : weights_.data() + static_cast<std::size_t>(g - 1) * P;
      double sum = 0.0;
      for (int p = 0; p < P; ++p) sum += w[p];
      weight_sum_[g] = sum;
      return;
    }
    const int a0 = task * arrays_per_task, na = std::min(arrays_per_task, A - a0);
    alignas(32) double t[arrays_per_task][block];
    double sum[arrays_per_task] = {};
    for (int p0 = 0; p0 < P; p0 += block) {
      const int n = std::min(block, P - p0);
      for (int q = 0; q < na; ++q) {
        const int a = a0 + q;
        const Term* terms = m_.terms.data();
        const double* w = equal ? ones_.data() : weights_.data() + static_cast<std::size_t>(m_.group[a] - 1) * P;
        fast::weighted_residuals(t[q], s.expr.column(a + 1) + p0, w + p0, terms + m_.term_begin[a],
                                 terms + m_.term_begin[a + 1], s.solution, p0, n);
      }
      // Each array adds its probes in ascending order whatever the thread count, because another
      // order could round differently. The inner loop over arrays advances several independent
      // sums side by side.
      for (int i = 0; i < n; ++i)
        for (int q = 0; q < na; ++q) sum[q] += t[q][i];
    }
    for (int q = 0; q < na; ++q) residual_sum_[a0 + q + 1] = sum[q];
  });
}

void FastSampler::Chain::draw_array_effects(AnalysisState& s) const {
  if (m_.array_effect == ArrayEffectMode::off) return;
  const bool equal = m_.array_effect == ArrayEffectMode::equal;
  for (int a = 1; a <= m_.n_arrays; ++a) {
    const double R = residual_sum_[a], W = weight_sum_[m_.group[a - 1]];
    const double z = normal_from_uniform(array_uniforms_[a - 1]);
    s.array_effect[a] = equal ? equal_weight_draw(R, W, m_.n_probes, z) : normal_draw(R, W, z);
  }
}

// Counts one value per probe of the task and level of component k. The last task may be short:
// with 17 probes and 8 a task, task 2 has 1 probe. The task must start below n_probes, or the
// negative count would wrap when cast.
std::size_t FastSampler::Chain::task_deviates(int task, int k) const {
  const int first = task * blocks_per_task * block;
  const int probes = std::min(m_.n_probes, first + blocks_per_task * block) - first;
  return static_cast<std::size_t>(probes) * static_cast<std::size_t>(m_.levels[k]);
}

void FastSampler::Chain::component_sums(const AnalysisState& s) {
  long work = 0;
  for (int k = 1; k <= m_.n_components; ++k) work += static_cast<long>(s.effect_levels[k]) * m_.n_probes;
  // A component is never split between tasks, so its additions keep one order and the sum does not
  // depend on the number of threads.
  const auto sum = [&](int task) {
    const int k = task + 1;
    const int j0 = m_.first_column[k];
    double ss = 0.0;
    for (int j = j0; j < j0 + s.effect_levels[k]; ++j) {
      const double* v = s.solution.column(j);
      for (int p = 0; p < m_.n_probes; ++p) ss += v[p] * v[p];
    }
    component_ss_[k] = ss;
  };
  // Each component's sum is one chain of additions, about 1.6 ns each: a
  // task each only where they are long.
  if (1.6 * static_cast<double>(work) < fast::min_task_ns * m_.n_components) {
    // The test compares the average time per component: two components of 1000 values each come to
    // 1600 ns apiece.
    for (int task = 0; task < m_.n_components; ++task) sum(task);
  } else {
    pool_.parallel_for(m_.n_components, [&](int task) { sum(task); });
  }
}

void FastSampler::Chain::residual_pass(AnalysisState& s) {
  const int P = m_.n_probes;
  std::atomic<std::size_t> first_invalid{SIZE_MAX};
  std::atomic<long> for_chin{0};
  // About 4 ns a draw.
  const int per_task = fast::light_task_probes(4.0 * m_.n_groups);
  pool_.parallel_for((P + per_task - 1) / per_task, [&](int task) {
    const int lo = task * per_task, hi = std::min(P, lo + per_task);
    long mine = 0;
    for (int g = 1; g <= m_.n_groups; ++g) {
      const double df = m_.group_df[g], root = m_.group_sqrt_df[g], prior_ss = m_.group_prior_ss[g];
      double* rv = s.residual_variance.column(g);
      const std::size_t base = static_cast<std::size_t>(g - 1) * P;
      for (int p = lo; p < hi; ++p) {
        const std::size_t d = base + p;
        const double a = residual_arguments(residuals_.residual_ss[d], prior_ss, df).scale;
        if (!chin_arguments_valid(a, df)) {
          // Lowers first_invalid to the smallest invalid draw, whichever thread gets there first.
          // A failed exchange reloads seen, so the loop ends once a smaller index is stored: with
          // 40 stored, draw 900 changes nothing.
          std::size_t seen = first_invalid.load();
          while (d < seen && !first_invalid.compare_exchange_weak(seen, d)) {
          }
          continue;
        }
        const double u = residuals_.accepted_uniform[d];
        // Either the layout was uncertain or this scale is outside the proven range. Both end as
        // -1, the mark the repair looks for, and the variance keeps its old value until then.
        if (u < 0.0 || !chin_scale_in_range(a)) {
          residuals_.accepted_uniform[d] = -1.0;
          ++mine;
          continue;
        }
        rv[p] = chin_candidate(a, chin_half_width(a, root), u);
      }
    }
    for_chin += mine;
  });
  const std::size_t bad = first_invalid.load();
  if (bad != SIZE_MAX) {
    // Checked only after the parallel loop, on the calling thread, so the draw reported is the
    // same for any number of threads.
    const int g = m_.group_of_draw(bad), p = m_.probe_of_draw(bad);
    check_residual_draw(residuals_.arguments(bad), p, g);
  }
  draws_for_chin_ = for_chin.load();
}

}  // namespace velix
