// The effects pass: blocks of probes copied into per-thread rows, drawn by
// the vector kernel, and copied back.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "sampler/fast/chain.h"
#include "sampler/fast/kernels.h"
#include "sampler/fast/vectors.h"

namespace velix {

using fast::block;

// The division rounds up so that a short last block is still taken: 130 probes give (130 + 63) /
// 64 = 3 blocks, of 64, 64 and 2 probes. Each block reads weights_, so they must hold the current
// residual variances' weights before this runs.
void FastSampler::Chain::effects_pass(AnalysisState& s) {
  const int P = m_.n_probes;
  const int n_blocks = (P + block - 1) / block;
  pool_.parallel_for(effect_tasks_, [&](int task) {
    // The scratch belongs to the pool slot, not to the task, so its rows still hold an earlier
    // block's values; effects_block must refill whatever the kernel reads.
    fast::EffectsScratch& scratch = effects_scratch_[static_cast<std::size_t>(ThreadPool::slot())];
    scratch.fit(m_);
    const int first = task * fast::blocks_per_task, last = std::min(n_blocks, first + fast::blocks_per_task);
    // A task's blocks must run in ascending order, because read_uniforms hands out the task's
    // share of the stream in order.
    for (int b = first; b < last; ++b) effects_block(s, task, b * block, std::min(block, P - b * block), scratch);
  });
}

void FastSampler::Chain::effects_block(AnalysisState& s, int task, int p0, int n, fast::EffectsScratch& sc) {
  const fast::Layout& m = m_;
  const std::size_t B = block;
  const std::size_t P = static_cast<std::size_t>(m.n_probes);
  // The block's rows, padded past the last probe with values that keep the
  // unused lanes finite.
  for (int a = 0; a < m.n_arrays; ++a) {
    const double* y = s.expr.column(a + 1) + p0;
    // A full block is read in place. A short one is copied, since the kernel reads all 64 places
    // of a row whatever n is.
    if (n < block) {
      // Only the thread that takes the last block needs these rows.
      if (sc.y_padded.size() < B * m.n_arrays) sc.y_padded.resize(B * m.n_arrays);
      double* pad = sc.y_padded.data() + a * B;
      std::copy_n(y, n, pad);
      std::fill(pad + n, pad + B, 0.0);
      y = pad;
    }
    sc.y[static_cast<std::size_t>(a)] = y;
  }
  for (int j = 1; j <= m.n_columns; ++j) {
    double* row = sc.solution.data() + (j - 1) * B;
    // The old solutions are needed as input: drawing an effect subtracts the terms of the effects
    // after it, which still have their values from before this pass.
    std::copy_n(s.solution.column(j) + p0, n, row);
    std::fill(row + n, row + B, 0.0);
  }
  for (int g = 1; g <= m.n_groups; ++g) {
    double* row = sc.weight.data() + (g - 1) * B;
    std::copy_n(weights_.data() + (g - 1) * P + p0, n, row);
    std::fill(row + n, row + B, 1.0);
  }
  const std::size_t stride = fast::EffectsScratch::deviate_rows(m);
  for (int k = 1; k <= m.n_effects(); ++k) {
    double* u = sc.uniforms.data() + stride * k;
    // Only real probes take uniforms, so padding a short block does not shift the stream.
    const std::size_t count = static_cast<std::size_t>(n) * m.levels[k];
    read_uniforms(task, k, u, count);
    // The kernel rounds its count of deviates up to whole vectors: 2 probes with 3 levels need 6
    // uniforms but 8 are read.
    std::fill(u + count, u + count + vec::lanes, 0.5);
    sc.effect_uniforms[static_cast<std::size_t>(k)] = u;
  }
  const fast::EffectsBlock rows{&m,
                                sc.y.data(),
                                s.array_effect.data(),
                                s.effect_variance.data(),
                                sc.effect_uniforms.data(),
                                sc.solution.data(),
                                sc.weight.data(),
                                sc.prefix.data(),
                                sc.level_sum.data(),
                                sc.level_precision.data(),
                                sc.deviates.data(),
                                sc.work.data(),
                                sc.residual_ss.data(),
                                m.n_columns > 0 ? s.precision_sum.column(1) + p0 : nullptr,
                                P,
                                n};
  fast::draw_block_effects(rows);
  // Just n rows go back, so padding stays in the scratch and tasks write separate probe ranges of
  // the shared tables.
  for (int j = 1; j <= m.n_columns; ++j) std::copy_n(sc.solution.data() + (j - 1) * B, n, s.solution.column(j) + p0);
  for (int g = 1; g <= m.n_groups; ++g)
    std::copy_n(sc.residual_ss.data() + (g - 1) * B, n, residuals_.residual_ss.data() + (g - 1) * P + p0);
}

}  // namespace velix
