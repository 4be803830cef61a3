// The fast sampler's vector kernels: the effects of one block of probes, one
// probe per lane, and the weighted residuals of one array over a block. Each
// is compiled for AVX2 beside the baseline where the build has the clones
// (vectors.h); both give the plain sampler's bits.
#pragma once

#include <cstddef>

#include "core/analysis_state.h"
#include "sampler/fast/model_layout.h"

namespace velix::fast {

// One block's rows, each `block` wide, and where its results go.
struct EffectsBlock {
  const Layout* layout;
  const double* const* y;         // per array: the block's values
  const double* array_effect;     // 1-based
  const double* effect_variance;  // 1-based
  const double* const* uniforms;  // per effect: the block's uniforms, (probe, level) order, padded
  double* solution;               // per solution column
  double* weight;                 // per group: 1 / residual variance
  double* prefix;                 // per array: the residual over the terms drawn so far
  double* level_sum;              // per level: the weighted residual sum of its arrays
  double* level_precision;        // per level: prior precision plus the weights
  double* deviates;               // one effect's, in (probe, level) order
  double* work;                   // scratch of the deviates
  double* residual_ss;            // per group: the sum of squared residuals
  double* precision_out;          // the state's precision_sum.column(1) at the block's first probe
  std::size_t probes;             // rows of the state's tables
  int n;                          // probes in the block
};

// The effects of one block of probes and then the block's sums of squared
// residuals. A residual that leaves effect k out is the prefix over the
// effects before k (drawn this iteration) minus the terms after k, which is
// the order the plain sampler subtracts them in; the prefix grows by each
// effect's term once it is drawn, and at the end is the full residual.
void draw_block_effects(const EffectsBlock& b);

// The weighted residuals w * (y - every term) of one array over a block of n
// probes, the terms read straight from the solution table from probe p0 on.
void weighted_residuals(double* out, const double* y, const double* w, const Term* t_begin, const Term* t_end,
                        const ProbeTable& solution, int p0, int n);

}  // namespace velix::fast
