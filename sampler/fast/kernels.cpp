/*
 * Draws all effects of one block of probes, a probe per vector lane, and sums the squared
 * residuals for each group. Every array carries a running prefix, its values less the array effect
 * and the effects drawn so far. For each effect in turn, level sums are formed from the prefixes
 * and the later terms, solutions are drawn from those sums, and the prefixes then lose the new
 * term. A separate kernel weights one array's full residuals straight from the solution table. The
 * order of the additions and subtractions decides the rounding, so it must stay as it is.
 */
#include "sampler/fast/kernels.h"

#include <algorithm>
#include <cmath>

#include "sampler/fast/vectors.h"

namespace velix::fast {
namespace {

using vec::lanes;
using vec::load;
using vec::store;
using vec::subtract_term;
using vec::vd;
// With 64 probes and 4 lanes this is 16. It must stay even, since several loops take two vectors
// at a time.
constexpr int rows = block / lanes;  // vectors per block row
constexpr std::size_t B = block;

// The helpers are inlined into each clone of the kernel that calls them.

[[gnu::always_inline]] inline void start_prefixes(const EffectsBlock& b) {
  for (int a = 0; a < b.layout->n_arrays; ++a) {
    // Array effects are 1-based while the rows of y and prefix are 0-based, hence a + 1.
    const double e = b.array_effect[a + 1];
    double* prefix = b.prefix + a * B;
    const double* y = b.y[a];
    for (int v = 0; v < rows; ++v) {
      vd yv;
      load(yv, y + v * lanes);
      store(prefix + v * lanes, yv - e);
    }
  }
}

// Each level's weighted residual sum and precision over its arrays in
// order, kept in registers, two vectors of probes at a time.
[[gnu::always_inline]] inline void level_sums(const EffectsBlock& b, int k) {
  const Layout& m = *b.layout;
  const bool discrete = k <= m.n_discrete;
  // A continuous effect without the normal prior starts from precision 0, so its draw rests on the
  // data alone and its variance is not read.
  const double prior_precision = discrete || m.normal_prior ? 1.0 / b.effect_variance[k] : 0.0;
  const vd prior = {prior_precision, prior_precision, prior_precision, prior_precision};
  const Term* const terms = m.terms.data();
  const Layout::Step* const steps = m.by_level[k].data();
  const int* const begin = m.level_begin[k].data();
  for (int l = 0; l < m.levels[k]; ++l) {
    for (int v = 0; v < rows; v += 2) {
      const int i = v * lanes;
      vd a0 = {}, a1 = {}, p0 = prior, p1 = prior;
      // A level with no arrays has an empty run here: its sum stays 0 and its precision is the
      // prior's.
      for (const Layout::Step* step = steps + begin[l]; step != steps + begin[l + 1]; ++step) {
        vd r0, r1, w0, w1;
        const double* prefix = b.prefix + step->array * B + i;
        load(r0, prefix);
        load(r1, prefix + lanes);
        // The effect's own term is in neither the prefix nor this suffix, which is how the
        // residual leaves it out.
        for (const Term* t = terms + step->suffix_begin; t != terms + step->suffix_end; ++t)
          subtract_term(r0, r1, b.solution + (t->column - 1) * B + i, t->x);
        const double* w = b.weight + (step->group - 1) * B + i;
        load(w0, w);
        load(w1, w + lanes);
        // A level's coefficient is 1, but its step stores x = 0 as a marker, so the covariate
        // formula would wipe out its sums.
        if (discrete) {
          a0 = a0 + w0 * r0;
          a1 = a1 + w1 * r1;
          p0 = p0 + w0;
          p1 = p1 + w1;
        } else {
          const double x = step->x;
          // The sum gains w * x * r and the precision w * x * x: with w = 2, x = 3 and r = 5 they
          // grow by 30 and 18.
          const vd wx0 = w0 * x, wx1 = w1 * x;
          a0 = a0 + wx0 * r0;
          a1 = a1 + wx1 * r1;
          p0 = p0 + wx0 * x;
          p1 = p1 + wx1 * x;
        }
      }
      store(b.level_sum + l * B + i, a0);
      store(b.level_sum + l * B + i + lanes, a1);
      store(b.level_precision + l * B + i, p0);
      store(b.level_precision + l * B + i + lanes, p1);
    }
  }
}

// Effect k's solutions from their sums and deviates in (probe, level) order.
[[gnu::always_inline]] inline void draw_levels(const EffectsBlock& b, int k) {
  const Layout& m = *b.layout;
  const int L = m.levels[k];
  // Rounded up to whole vectors: 5 probes with 3 levels need 15 deviates and make 16. The extra
  // ones are not used below.
  const int count = (b.n * L + lanes - 1) / lanes * lanes;
  vec::normal_deviates(b.uniforms[k], b.deviates, b.work, count);
  for (int l = 0; l < L; ++l) {
    const int j = m.first_column[k] + l;
    double* out = b.solution + (j - 1) * B;
    const double* sum = b.level_sum + l * B;
    const double* precision = b.level_precision + l * B;
    // Four probes at a time, then the probes left over.
    const double* z = b.deviates + l;
    int i = 0;
    for (; i + lanes <= b.n; i += lanes) {
      vd s, p, draw;
      load(s, sum + i);
      load(p, precision + i);
      // Deviates run probe by probe, so one level's are L apart: with L = 3 and l = 1, probes 0 to
      // 3 take deviates 1, 4, 7 and 10.
      const vd zi = {z[i * L], z[(i + 1) * L], z[(i + 2) * L], z[(i + 3) * L]};
      vec::normal_draws(draw, s, p, zi);
      store(out + i, draw);
    }
    for (; i < b.n; ++i) out[i] = normal_draw(sum[i], precision[i], z[i * L]);
    // This writes into the state's own table, where the next block's probes follow at once, so it
    // must stop at n.
    std::copy_n(precision, b.n, b.precision_out + static_cast<std::size_t>(j - 1) * b.probes);
  }
}

// The prefixes of effect k's arrays less its term, now drawn.
[[gnu::always_inline]] inline void subtract_drawn(const EffectsBlock& b, int k) {
  // Must follow draw_levels, as it reads the new solutions. Arrays without the effect have no step
  // and keep their prefix.
  for (const Layout::Step& step : b.layout->steps[k]) {
    double* prefix = b.prefix + step.array * B;
    const double* col = b.solution + (step.column - 1) * B;
    for (int v = 0; v < rows; v += 2) {
      vd r0, r1;
      load(r0, prefix + v * lanes);
      load(r1, prefix + (v + 1) * lanes);
      subtract_term(r0, r1, col + v * lanes, step.x);
      store(prefix + v * lanes, r0);
      store(prefix + (v + 1) * lanes, r1);
    }
  }
}

// Each group's sum of the full residuals squared, arrays in order.
[[gnu::always_inline]] inline void residual_sums(const EffectsBlock& b) {
  const Layout& m = *b.layout;
  // The rows are added to below, so what the last block left in them has to be cleared first.
  for (int g = 1; g <= m.n_groups; ++g)
    for (int v = 0; v < rows; ++v) store(b.residual_ss + (g - 1) * B + v * lanes, vd{});
  for (int a = 0; a < m.n_arrays; ++a) {
    const double* prefix = b.prefix + a * B;
    double* q = b.residual_ss + (m.group[a] - 1) * B;
    for (int v = 0; v < rows; ++v) {
      vd r, sum;
      load(r, prefix + v * lanes);
      load(sum, q + v * lanes);
      store(q + v * lanes, sum + r * r);
    }
  }
}

}  // namespace

VELIX_VECTOR_KERNEL void draw_block_effects(const EffectsBlock& b) {
  start_prefixes(b);
  // With three effects, effect 2 is drawn from y less the array effect, the new term of 1 and the
  // old term of 3.
  for (int k = 1; k <= b.layout->n_effects(); ++k) {
    level_sums(b, k);
    draw_levels(b, k);
    subtract_drawn(b, k);
  }
  residual_sums(b);
}

VELIX_VECTOR_KERNEL void weighted_residuals(double* out, const double* y, const double* w, const Term* t_begin,
                                            const Term* t_end, const ProbeTable& solution, int p0, int n) {
  // Vectors are used just for a full block; in a short one they would run past its n probes, so
  // the scalar loop below takes over.
  if (n == block) {
    for (int v = 0; v < rows; v += 2) {
      const int i = v * lanes;
      vd r0, r1, w0, w1;
      load(r0, y + i);
      load(r1, y + i + lanes);
      for (const Term* t = t_begin; t != t_end; ++t) subtract_term(r0, r1, solution.column(t->column) + p0 + i, t->x);
      load(w0, w + i);
      load(w1, w + i + lanes);
      store(out + i, w0 * r0);
      store(out + i + lanes, w1 * r1);
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    double r = y[i];
    for (const Term* t = t_begin; t != t_end; ++t) {
      const double c = solution.column(t->column)[p0 + i];
      // An x of 0 marks a level, whose solution is subtracted whole: from r = 5, c = 2 leaves 3,
      // while a covariate of 0.5 leaves 4.
      r = t->x == 0.0 ? r - c : r - c * t->x;
    }
    out[i] = w[i] * r;
  }
}

}  // namespace velix::fast
