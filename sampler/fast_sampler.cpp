#include "sampler/fast_sampler.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "sampler/fast_chin.h"
#include "sampler/fast_uniforms.h"
#include "sampler/fast_vectors.h"
#include "sampler/posterior.h"
#include "core/thread_pool.h"
#include "sampler/variates.h"

namespace velix {
namespace {

// Probes per block: one probe per vector lane, 16 vectors a row; a block's
// rows (its residuals on every array, solutions, weights) stay in the
// second-level cache while all its effects are drawn.
constexpr int block = 64;
constexpr int blocks_per_task = 8;      // of the effects pass; each task reads its own share of the stream
constexpr int probes_per_task = 4096;   // of the lighter passes
constexpr int arrays_per_task = 4;      // of the array effects' sums
constexpr std::size_t window_chunk = 4096;  // uniforms read ahead at a time by the residual layout

// One term of the model equation on one array, in the order a residual
// subtracts them: levels in effect order, then covariates in their order.
struct Term {
  int column;  // solution column, 1-based
  int effect;  // effect number: a residual that leaves this effect out skips it
  double x;    // covariate value; 0 for a level
};

// Everything the passes need to know of the model, taken from the state once.
struct Layout {
  int n_probes = 0, n_arrays = 0, n_discrete = 0, n_continuous = 0, n_levels = 0, n_columns = 0, n_groups = 0;
  int n_components = 0;
  bool normal_prior = false;
  std::array<int, MAX_EFFECTS + 1> first_column{}, levels{};
  std::vector<int> group;       // per array, 0-based: its residual group
  std::vector<int> term_begin;  // per array, 0-based, and one past the last
  std::vector<Term> terms;
  // For each effect, the arrays it is present on, in order, with what its
  // draw needs of each: the terms after it (a residual that leaves the
  // effect out subtracts those from the running prefix) and its own term.
  struct Step {
    int array, level, group;
    int suffix_begin, suffix_end;  // into terms
    int column;                    // the effect's own solution column on this array
    double x;                      // its covariate value, 0 for a level
  };
  std::array<std::vector<Step>, MAX_EFFECTS + 1> steps;
  // The same steps by level, arrays in order within a level (the order of
  // each level's sums), and where each level's run begins.
  std::array<std::vector<Step>, MAX_EFFECTS + 1> by_level;
  std::array<std::vector<int>, MAX_EFFECTS + 1> level_begin;
  std::array<int, MAX_RESIDUAL_GROUPS + 1> group_arrays{};
  std::array<double, MAX_RESIDUAL_GROUPS + 1> group_df{}, group_sqrt_df{};
  int max_levels = 1;

  std::size_t draws() const { return static_cast<std::size_t>(n_groups) * static_cast<std::size_t>(n_probes); }
};

Layout make_layout(const AnalysisState& s) {
  Layout m;
  m.n_probes = s.n_probes;
  m.n_arrays = s.n_arrays;
  m.n_discrete = s.n_discrete;
  m.n_continuous = s.n_continuous;
  m.n_levels = s.n_levels_total;
  m.n_columns = s.n_solution_columns;
  m.n_groups = s.n_residual_groups;
  m.n_components = n_variance_components(s);
  m.normal_prior = s.continuous_prior_normal;
  int column = 1;
  for (int k = 1; k <= s.n_discrete + s.n_continuous; ++k) {
    m.levels[k] = k <= s.n_discrete ? s.effect_levels[k] : 1;
    m.first_column[k] = k <= s.n_discrete ? column : s.n_levels_total + (k - s.n_discrete);
    if (k <= s.n_discrete) column += m.levels[k];
    m.max_levels = std::max(m.max_levels, m.levels[k]);
  }
  m.group.resize(static_cast<std::size_t>(s.n_arrays));
  m.term_begin.assign(static_cast<std::size_t>(s.n_arrays) + 1, 0);
  for (int a = 1; a <= s.n_arrays; ++a) {
    m.term_begin[a - 1] = static_cast<int>(m.terms.size());
    for (int k = 1; k <= s.n_discrete; ++k) {
      const int code = s.level_code(a, k);
      if (code != 0) m.terms.push_back({code, k, 0.0});
    }
    for (int c = 1; c <= s.n_continuous; ++c) {
      const double x = s.covariate(a, c);
      if (x != 0.0) m.terms.push_back({s.n_levels_total + c, s.n_discrete + c, x});
    }
    m.group[a - 1] = s.residual_group(a);
    if (m.group[a - 1] >= 1 && m.group[a - 1] <= MAX_RESIDUAL_GROUPS) ++m.group_arrays[m.group[a - 1]];
  }
  m.term_begin[s.n_arrays] = static_cast<int>(m.terms.size());
  for (int a = 0; a < s.n_arrays; ++a)
    for (int t = m.term_begin[a]; t < m.term_begin[a + 1]; ++t) {
      const Term& term = m.terms[static_cast<std::size_t>(t)];
      const int k = term.effect;
      const int level = k <= s.n_discrete ? term.column - m.first_column[k] : 0;
      m.steps[k].push_back({a, level, m.group[a], t + 1, m.term_begin[a + 1], term.column, term.x});
    }
  for (int k = 1; k <= s.n_discrete + s.n_continuous; ++k) {
    m.by_level[k] = m.steps[k];
    std::stable_sort(m.by_level[k].begin(), m.by_level[k].end(),
                     [](const Layout::Step& x, const Layout::Step& y) { return x.level < y.level; });
    m.level_begin[k].assign(static_cast<std::size_t>(m.levels[k]) + 1, 0);
    for (const Layout::Step& step : m.by_level[k]) ++m.level_begin[k][static_cast<std::size_t>(step.level) + 1];
    for (int l = 0; l < m.levels[k]; ++l) m.level_begin[k][l + 1] += m.level_begin[k][l];
  }
  for (int g = 1; g <= s.n_residual_groups; ++g) {
    m.group_df[g] = m.group_arrays[g] - 2;
    m.group_sqrt_df[g] = std::sqrt(m.group_df[g]);
  }
  return m;
}

using vec::lanes;
using vec::load;
using vec::store;
using vec::subtract_term;
using vec::vd;
constexpr int rows = block / lanes;  // vectors per block row

// What the effects pass needs for one block; rows are `block` wide.
struct BlockArgs {
  const Layout* m;
  const double* const* y;       // per array: the block's values
  const double* array_effect;   // 1-based
  const double* effect_variance;
  const double* const* uniforms;  // per effect: the block's uniforms, (probe, level) order, padded
  double* sol;                  // per solution column
  double* w;                    // per group: weights
  double* pre;                  // per array: residual over the terms drawn so far
  double* acc;                  // per level
  double* prec;
  double* z;                    // deviates in (probe, level) order
  double* work;
  double* sse;                  // per group
  double* precision_out;        // precision_sum.column(1) + p0
  std::size_t probes;           // rows of the state's tables
  int p0, n;
};

// The effects of one block of probes and then the block's sums of squared
// residuals. A residual that leaves effect k out is the prefix over the
// effects before k (drawn this iteration) minus the terms after k, which is
// the order the plain sampler subtracts them in; the prefix grows by each
// effect's term once it is drawn, and at the end is the full residual.
VELIX_VECTOR_KERNEL void draw_block_effects(const BlockArgs& b) {
  const Layout& m = *b.m;
  const std::size_t B = block;
  for (int a = 0; a < m.n_arrays; ++a) {
    const double e = b.array_effect[a + 1];
    double* pre = b.pre + a * B;
    const double* y = b.y[a];
    for (int v = 0; v < rows; ++v) {
      vd yv;
      load(yv, y + v * lanes);
      store(pre + v * lanes, yv - e);
    }
  }
  const Term* const terms = m.terms.data();
  for (int k = 1; k <= m.n_discrete + m.n_continuous; ++k) {
    const bool discrete = k <= m.n_discrete;
    const int L = m.levels[k], j0 = m.first_column[k];
    const double prior_precision = discrete || m.normal_prior ? 1.0 / b.effect_variance[k] : 0.0;
    const vd prior = {prior_precision, prior_precision, prior_precision, prior_precision};
    // Each level's sums over its arrays in order, kept in registers.
    const Layout::Step* const steps = m.by_level[k].data();
    const int* const begin = m.level_begin[k].data();
    for (int l = 0; l < L; ++l) {
      for (int v = 0; v < rows; v += 2) {
        const int i = v * lanes;
        vd a0 = {}, a1 = {}, p0 = prior, p1 = prior;
        for (const Layout::Step* step = steps + begin[l]; step != steps + begin[l + 1]; ++step) {
          const double* pre = b.pre + step->array * B + i;
          vd r0, r1;
          load(r0, pre);
          load(r1, pre + lanes);
          for (const Term* t = terms + step->suffix_begin; t != terms + step->suffix_end; ++t)
            subtract_term(r0, r1, b.sol + (t->column - 1) * B + i, t->x);
          const double* w = b.w + (step->group - 1) * B + i;
          vd w0, w1;
          load(w0, w);
          load(w1, w + lanes);
          if (discrete) {
            a0 = a0 + w0 * r0;
            a1 = a1 + w1 * r1;
            p0 = p0 + w0;
            p1 = p1 + w1;
          } else {
            const double x = step->x;
            const vd wx0 = w0 * x, wx1 = w1 * x;
            a0 = a0 + wx0 * r0;
            a1 = a1 + wx1 * r1;
            p0 = p0 + wx0 * x;
            p1 = p1 + wx1 * x;
          }
        }
        store(b.acc + l * B + i, a0);
        store(b.acc + l * B + i + lanes, a1);
        store(b.prec + l * B + i, p0);
        store(b.prec + l * B + i + lanes, p1);
      }
    }
    // The deviates of effect k, in (probe, level) order.
    const int count = (b.n * L + lanes - 1) / lanes * lanes;
    vec::normal_deviates(b.uniforms[k], b.z, b.work, count);
    for (int l = 0; l < L; ++l) {
      const int j = j0 + l;
      double* out = b.sol + (j - 1) * B;
      const double* ac = b.acc + l * B;
      const double* pr = b.prec + l * B;
      for (int i = 0; i < b.n; ++i) out[i] = ac[i] / pr[i] + b.z[i * L + l] * std::sqrt(1.0 / pr[i]);
      std::copy_n(pr, b.n, b.precision_out + static_cast<std::size_t>(j - 1) * b.probes);
    }
    for (const Layout::Step& step : m.steps[k]) {
      double* pre = b.pre + step.array * B;
      const double* col = b.sol + (step.column - 1) * B;
      for (int v = 0; v < rows; v += 2) {
        vd r0, r1;
        load(r0, pre + v * lanes);
        load(r1, pre + (v + 1) * lanes);
        subtract_term(r0, r1, col + v * lanes, step.x);
        store(pre + v * lanes, r0);
        store(pre + (v + 1) * lanes, r1);
      }
    }
  }
  for (int g = 1; g <= m.n_groups; ++g)
    for (int v = 0; v < rows; ++v) store(b.sse + (g - 1) * B + v * lanes, vd{});
  for (int a = 0; a < m.n_arrays; ++a) {
    const double* pre = b.pre + a * B;
    double* q = b.sse + (m.group[a] - 1) * B;
    for (int v = 0; v < rows; ++v) {
      vd r, sum;
      load(r, pre + v * lanes);
      load(sum, q + v * lanes);
      store(q + v * lanes, sum + r * r);
    }
  }
}

// The weighted residuals w * (y - every term) of one array over a block, the
// terms read straight from the solution table from probe p0 on.
VELIX_VECTOR_KERNEL void weighted_residuals(double* out, const double* y,
                                                                          const double* w, const Term* t_begin,
                                                                          const Term* t_end,
                                                                          const ProbeTable& solution, int p0, int n) {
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
      r = t->x == 0.0 ? r - c : r - c * t->x;
    }
    out[i] = w[i] * r;
  }
}

// Per-thread rows of the effects pass, sized for the largest model seen.
struct Scratch {
  std::vector<double> sol, w, pre, acc, prec, sse, z, work, u, ypad;
  std::vector<const double*> y, uniforms;
  void fit(const Layout& m) {
    const std::size_t B = block;
    auto at_least = [](auto& v, std::size_t size) {
      if (v.size() < size) v.resize(size);
    };
    const std::size_t deviates = B * static_cast<std::size_t>(m.max_levels) + lanes;
    at_least(sol, B * static_cast<std::size_t>(std::max(m.n_columns, 1)));
    at_least(w, B * static_cast<std::size_t>(std::max(m.n_groups, 1)));
    at_least(sse, B * static_cast<std::size_t>(std::max(m.n_groups, 1)));
    at_least(pre, B * static_cast<std::size_t>(std::max(m.n_arrays, 1)));
    at_least(acc, B * static_cast<std::size_t>(m.max_levels));
    at_least(prec, B * static_cast<std::size_t>(m.max_levels));
    at_least(z, deviates);
    at_least(work, deviates);
    at_least(u, deviates * static_cast<std::size_t>(m.n_discrete + m.n_continuous + 1));
    at_least(y, static_cast<std::size_t>(m.n_arrays));
    at_least(uniforms, static_cast<std::size_t>(m.n_discrete + m.n_continuous + 1));
  }
};
thread_local Scratch scratch;

std::string component_name(int k) { return "the variance component of effect " + std::to_string(k); }
std::string residual_name(int p, int g) {
  return "the residual variance of probe " + std::to_string(p) + " in residual group " + std::to_string(g);
}

}  // namespace

// The passes over the data, common to every kind of stream.
class FastSampler::Chain {
 public:
  Chain(const AnalysisState& s, int threads, const Tuning& tuning)
      : tuning_(tuning), pool_(threads > 0 ? threads : default_thread_count()) {
    fit(s);
  }
  virtual ~Chain() = default;
  virtual void draw_effects(AnalysisState& s) = 0;
  virtual void draw_residual_variances(AnalysisState& s) = 0;

  void accumulate(AnalysisState& s, const std::vector<ResultColumn>& columns) {
    const int P = s.n_probes;
    pool_.parallel_for((P + probes_per_task - 1) / probes_per_task, [&](int task) {
      const int first = task * probes_per_task + 1;
      accumulate_columns(s, columns, first, std::min(P, first + probes_per_task - 1));
    });
    for (int k = 1; k <= s.n_discrete; ++k) {
      s.var_sum[k] += s.effect_variance[k];
      s.var_sum_sq[k] += s.effect_variance[k] * s.effect_variance[k];
    }
  }

  int threads() const { return pool_.threads(); }
  Stats stats;

 protected:
  bool same_counts(const AnalysisState& s) const {
    return m_.n_probes == s.n_probes && m_.n_arrays == s.n_arrays && m_.n_discrete == s.n_discrete &&
           m_.n_continuous == s.n_continuous && m_.n_columns == s.n_solution_columns &&
           m_.n_groups == s.n_residual_groups && m_.normal_prior == s.continuous_prior_normal;
  }

  // Sizes every working table for the model of `s`.
  void fit(const AnalysisState& s) {
    m_ = make_layout(s);
    array_uniforms_.assign(static_cast<std::size_t>(m_.n_arrays), 0.0);
    effect_tasks_ = ((m_.n_probes + block - 1) / block + blocks_per_task - 1) / blocks_per_task;
    wsse_.assign(m_.draws(), 0.0);
    accepted_.assign(m_.draws(), 0.0);
    group_chin_.assign(static_cast<std::size_t>(m_.n_groups) + 1, ScaleFreeChin());
    group_valid_.assign(static_cast<std::size_t>(m_.n_groups) + 1, false);
    for (int g = 1; g <= m_.n_groups; ++g) {
      group_valid_[g] = chin_arguments_valid(1.0, m_.group_df[g]);
      if (group_valid_[g]) group_chin_[g] = ScaleFreeChin(m_.group_df[g], true);
    }
    component_chin_.assign(static_cast<std::size_t>(m_.n_components) + 1, ScaleFreeChin());
    component_valid_.assign(static_cast<std::size_t>(m_.n_components) + 1, false);
    for (int k = 1; k <= m_.n_components; ++k) {
      const double df = s.n_probes * s.effect_levels[k] + s.prior_df[k];
      component_valid_[k] = chin_arguments_valid(1.0, df);
      if (component_valid_[k]) component_chin_[k] = ScaleFreeChin(df, false);
    }
  }

  // The weights 1 / residual variance of every probe and group.
  void weights_pass(const AnalysisState& s) {
    const int P = m_.n_probes;
    pool_.parallel_for((P + probes_per_task - 1) / probes_per_task, [&](int task) {
      const int lo = task * probes_per_task, hi = std::min(P, lo + probes_per_task);
      for (int g = 1; g <= m_.n_groups; ++g) {
        const double* __restrict v = s.residual_variance.column(g);
        double* __restrict w = wsse_.data() + static_cast<std::size_t>(g - 1) * P;
        for (int p = lo; p < hi; ++p) w[p] = 1.0 / v[p];
      }
    });
  }

  // The array effects' weighted residual sums over the probes in order (one
  // array per chain), and the weight sums, which are alike for the arrays of
  // a group.
  void array_effect_sums(const AnalysisState& s) {
    const int A = m_.n_arrays, P = m_.n_probes;
    const int array_tasks = (A + arrays_per_task - 1) / arrays_per_task;
    pool_.parallel_for(array_tasks + m_.n_groups, [&](int task) {
      if (task >= array_tasks) {
        const int g = task - array_tasks + 1;
        const double* w = wsse_.data() + static_cast<std::size_t>(g - 1) * P;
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
          weighted_residuals(t[q], s.expr.column(a + 1) + p0,
                             wsse_.data() + static_cast<std::size_t>(m_.group[a] - 1) * P + p0,
                             terms + m_.term_begin[a], terms + m_.term_begin[a + 1], s.solution, p0, n);
        }
        for (int i = 0; i < n; ++i)
          for (int q = 0; q < na; ++q) sum[q] += t[q][i];
      }
      for (int q = 0; q < na; ++q) residual_sum_[a0 + q + 1] = sum[q];
    });
  }

  void draw_array_effects(AnalysisState& s) const {
    for (int a = 1; a <= m_.n_arrays; ++a) {
      const double R = residual_sum_[a], W = weight_sum_[m_.group[a - 1]];
      s.array_effect[a] = R / W + normal_from_uniform(array_uniforms_[a - 1]) * std::sqrt(1.0 / W);
    }
  }

  // Every discrete and continuous effect of every probe, in the plain
  // sampler's order within a probe, and then the probe's sums of squared
  // residuals per group (into wsse_, over the weights the probe no longer needs).
  void effects_pass(AnalysisState& s) {
    const int P = m_.n_probes;
    const int n_blocks = (P + block - 1) / block;
    pool_.parallel_for(effect_tasks_, [&](int task) {
      scratch.fit(m_);
      const int first = task * blocks_per_task, last = std::min(n_blocks, first + blocks_per_task);
      for (int b = first; b < last; ++b) effects_block(s, task, b * block, std::min(block, P - b * block), scratch);
    });
  }

  // The uniforms of effect k's deviates for the next `count` (probe, level)
  // places of task `task`, which reads its share of the stream in order.
  virtual void read_uniforms(int task, int k, double* out, std::size_t count) = 0;

  // Which probes each task of the effects pass takes, in the stream's terms:
  // the number of effect k's deviates of task t.
  std::size_t task_deviates(int task, int k) const {
    const int first = task * blocks_per_task * block;
    const int probes = std::min(m_.n_probes, first + blocks_per_task * block) - first;
    return static_cast<std::size_t>(probes) * static_cast<std::size_t>(m_.levels[k]);
  }

  void effects_block(AnalysisState& s, int task, int p0, int n, Scratch& sc) {
    const Layout& m = m_;
    const std::size_t B = block;
    const std::size_t P = static_cast<std::size_t>(m.n_probes);
    // The block's rows, padded past the last probe with values that keep the
    // unused lanes finite.
    for (int a = 0; a < m.n_arrays; ++a) {
      const double* y = s.expr.column(a + 1) + p0;
      if (n < block) {
        if (sc.ypad.size() < B * m.n_arrays) sc.ypad.resize(B * m.n_arrays);
        double* pad = sc.ypad.data() + a * B;
        std::copy_n(y, n, pad);
        std::fill(pad + n, pad + B, 0.0);
        y = pad;
      }
      sc.y[static_cast<std::size_t>(a)] = y;
    }
    for (int j = 1; j <= m.n_columns; ++j) {
      double* row = sc.sol.data() + (j - 1) * B;
      std::copy_n(s.solution.column(j) + p0, n, row);
      std::fill(row + n, row + B, 0.0);
    }
    for (int g = 1; g <= m.n_groups; ++g) {
      double* row = sc.w.data() + (g - 1) * B;
      std::copy_n(wsse_.data() + (g - 1) * P + p0, n, row);
      std::fill(row + n, row + B, 1.0);
    }
    const std::size_t stride = B * static_cast<std::size_t>(m.max_levels) + lanes;
    for (int k = 1; k <= m.n_discrete + m.n_continuous; ++k) {
      double* u = sc.u.data() + stride * k;
      const std::size_t count = static_cast<std::size_t>(n) * m.levels[k];
      read_uniforms(task, k, u, count);
      std::fill(u + count, u + count + lanes, 0.5);
      sc.uniforms[static_cast<std::size_t>(k)] = u;
    }
    const BlockArgs args{&m,           sc.y.data(),    s.array_effect.data(), s.effect_variance.data(),
                         sc.uniforms.data(), sc.sol.data(), sc.w.data(),      sc.pre.data(),
                         sc.acc.data(), sc.prec.data(), sc.z.data(),          sc.work.data(),
                         sc.sse.data(), m.n_columns > 0 ? s.precision_sum.column(1) + p0 : nullptr,
                         P,            p0,             n};
    draw_block_effects(args);
    for (int j = 1; j <= m.n_columns; ++j) std::copy_n(sc.sol.data() + (j - 1) * B, n, s.solution.column(j) + p0);
    for (int g = 1; g <= m.n_groups; ++g)
      std::copy_n(sc.sse.data() + (g - 1) * B, n, wsse_.data() + (g - 1) * P + p0);
  }

  // The sum of squares of each variance component's solutions: columns in
  // order, probes in order within a column; one chain per component.
  void component_sums(const AnalysisState& s) {
    pool_.parallel_for(m_.n_components, [&](int task) {
      const int k = task + 1;
      const int j0 = k <= m_.n_discrete ? m_.first_column[k] : m_.n_levels + (k - m_.n_discrete);
      double ss = 0.0;
      for (int j = j0; j < j0 + s.effect_levels[k]; ++j) {
        const double* v = s.solution.column(j);
        for (int p = 0; p < m_.n_probes; ++p) ss += v[p] * v[p];
      }
      component_ss_[k] = ss;
    });
  }

  template <class Source>
  void draw_components(AnalysisState& s, Source& source) {
    for (int k = 1; k <= m_.n_components; ++k) {
      const int n = s.n_probes * s.effect_levels[k];
      const double df = n + s.prior_df[k];
      const double scale = (component_ss_[k] + s.prior_scale[k] * s.prior_df[k]) / df;
      check_chin_arguments(scale, df, [k] { return component_name(k); });
      s.effect_variance[k] = CHIN(source, scale, df);
    }
  }

  double residual_scale(std::size_t d) const {
    const int g = static_cast<int>(d / static_cast<std::size_t>(m_.n_probes)) + 1;
    return wsse_[d] / m_.group_df[g];
  }

  // Every residual variance whose draw was laid out with certain decisions,
  // from its accepted uniform; the others are marked for CHIN. Stops the run
  // at the first draw CHIN could not make, as the plain sampler does.
  void residual_pass(AnalysisState& s) {
    const int P = m_.n_probes;
    std::atomic<std::size_t> first_invalid{SIZE_MAX};
    std::atomic<long> marked{0};
    pool_.parallel_for((P + probes_per_task - 1) / probes_per_task, [&](int task) {
      const int lo = task * probes_per_task, hi = std::min(P, lo + probes_per_task);
      long mine = 0;
      for (int g = 1; g <= m_.n_groups; ++g) {
        const double df = m_.group_df[g], root = m_.group_sqrt_df[g];
        double* rv = s.residual_variance.column(g);
        const std::size_t base = static_cast<std::size_t>(g - 1) * P;
        for (int p = lo; p < hi; ++p) {
          const std::size_t d = base + p;
          const double a = wsse_[d] / df;
          if (!chin_arguments_valid(a, df)) {
            std::size_t seen = first_invalid.load();
            while (d < seen && !first_invalid.compare_exchange_weak(seen, d)) {
            }
            continue;
          }
          const double u = accepted_[d];
          if (u < 0.0 || !chin_scale_in_range(a)) {
            accepted_[d] = -1.0;
            ++mine;
            continue;
          }
          const double w = 14.0 * a / root;
          rv[p] = a - w + 2.0 * w * u;
        }
      }
      marked += mine;
    });
    const std::size_t bad = first_invalid.load();
    if (bad != SIZE_MAX) {
      const int g = static_cast<int>(bad / P) + 1, p = static_cast<int>(bad % P) + 1;
      check_chin_arguments(residual_scale(bad), m_.group_df[g], [p, g] { return residual_name(p, g); });
    }
    marked_ = marked.load();
  }

  Layout m_;
  Tuning tuning_;
  std::vector<double> array_uniforms_;  // uniforms of the array effects' deviates
  int effect_tasks_ = 0;
  std::vector<double> wsse_;      // per group and probe: weight, then sum of squared residuals
  std::vector<double> accepted_;  // per residual draw: first uniform of the accepted candidate, -1: CHIN's
  std::vector<ScaleFreeChin> group_chin_, component_chin_;
  std::vector<bool> group_valid_, component_valid_;
  std::array<double, MAX_ARRAYS + 1> residual_sum_{};
  std::array<double, MAX_RESIDUAL_GROUPS + 1> weight_sum_{};
  std::array<double, MAX_EFFECTS + 1> component_ss_{};
  long marked_ = 0;
  ThreadPool pool_;
};

namespace {

// A stream and the source it stands for.
template <class Stream>
struct Binding;

template <>
struct Binding<FastMersenneStream> {
  MersenneUniforms* source;
  std::mt19937_64 mirror;  // what the source held when this stream last gave it back
  FastMersenneStream initial() {
    FastMersenne mt;
    if (!mt.load(source->engine())) throw std::logic_error("the engine's state cannot be read");
    mirror = source->engine();
    return FastMersenneStream(mt);
  }
  void take(FastMersenneStream& stream) {
    if (!(source->engine() == mirror)) stream = initial();
  }
  void give(const FastMersenneStream& stream) {
    if (!stream.generator().store(source->engine())) throw std::logic_error("the engine did not take its state");
    mirror = source->engine();
  }
  void finish(FastMersenneStream&) {}
};

template <>
struct Binding<LibraryMersenneStream> {
  MersenneUniforms* source;
  LibraryMersenneStream initial() { return LibraryMersenneStream(source->engine()); }
  void take(LibraryMersenneStream& stream) { stream = initial(); }
  void give(LibraryMersenneStream stream) { source->engine() = stream.engine(); }
  void finish(LibraryMersenneStream&) {}
};

template <>
struct Binding<RecordedStream> {
  UniformSource* source;
  std::vector<double>* record;
  RecordedStream initial() { return RecordedStream(*source, *record); }
  void take(RecordedStream&) {}
  void give(const RecordedStream&) {}
  void finish(RecordedStream& stream) { stream.drop_read(); }
};

}  // namespace

// The order of one iteration's uniforms: the array effects' and effects'
// deviates, the variance components' CHIN draws, the residual variances'.
// With a background thread, the first share is read and the rest laid out
// there while this thread works through the data; the components' draws are
// guessed there scale-free and made here by CHIN, and if the guess used
// another count of uniforms the residual draws are laid out again.
template <class Stream>
class StreamChain final : public FastSampler::Chain {
 public:
  StreamChain(const AnalysisState& s, int threads, const FastSampler::Tuning& tuning, Binding<Stream> binding,
              bool background)
      : Chain(s, threads, tuning),
        binding_(std::move(binding)),
        stream_(binding_.initial()),
        side_(stream_),
        component_start_(stream_.mark()),
        residual_end_(stream_.mark()),
        fill_mark_(stream_.mark()),
        previous_fill_mark_(stream_.mark()),
        background_(background && pool_.has_workers()) {
    size_marks();
  }

  ~StreamChain() override {
    cancel_ = true;
    pool_.wait_background();
  }

  void draw_effects(AnalysisState& s) override {
    pool_.wait_background();
    if (!same_counts(s)) {
      fit(s);
      size_marks();
    }
    binding_.take(stream_);
    if (background_) {
      {
        std::lock_guard<std::mutex> lock(stage_mutex_);
        stage_ = 0;
      }
      cancel_ = false;
      pool_.start_background(job_);
      weights_pass(s);
      array_effect_sums(s);
      wait_stage(1);
    } else {
      weights_pass(s);
      array_effect_sums(s);
      lay_out_deviates(stream_);
    }
    draw_array_effects(s);
    effects_pass(s);
    component_sums(s);
    if (background_) {
      wait_stage(2);
      side_.rewind(component_start_);
      draw_components(s, side_);
      guess_held_ = guess_made_ && side_.position() == residual_start_position_;
      binding_.give(side_);
    } else {
      draw_components(s, stream_);
      binding_.give(stream_);
    }
  }

  void draw_residual_variances(AnalysisState& s) override {
    if (background_) {
      pool_.wait_background();
      if (!guess_held_) {
        ++stats.relaid_streams;
        stream_ = side_;
        lay_out_residuals(stream_);
      }
    } else {
      lay_out_residuals(stream_);
    }
    residual_pass(s);
    if (marked_ > 0) repair(s);
    binding_.give(stream_);
    binding_.finish(stream_);
  }

 private:
  struct Job {
    StreamChain* chain;
    void operator()() { chain->background(); }
  };
  // A place in the stream: `offset` uniforms after the mark `at`.
  struct Mark {
    typename Stream::Mark at;
    std::uint32_t offset;
    std::uint64_t wrong_count;
  };

  // The array effects' uniforms, and for every task of the effects pass and
  // every effect a copy of the stream at the task's first deviate, which the
  // task reads on from: the effects' share of the stream is never held whole.
  void lay_out_deviates(Stream& stream) {
    stream.fill(array_uniforms_.data(), array_uniforms_.size());
    const int E = m_.n_discrete + m_.n_continuous;
    for (int k = 1; k <= E; ++k)
      for (int t = 0; t < effect_tasks_; ++t) {
        cursors_[static_cast<std::size_t>(t) * E + (k - 1)] = stream;
        stream.discard(task_deviates(t, k));
      }
  }

  void read_uniforms(int task, int k, double* out, std::size_t count) override {
    const int E = m_.n_discrete + m_.n_continuous;
    cursors_[static_cast<std::size_t>(task) * E + (k - 1)].fill(out, count);
  }

  void size_marks() {
    cursors_.assign(static_cast<std::size_t>(effect_tasks_) * (m_.n_discrete + m_.n_continuous), stream_);
    const std::size_t every = static_cast<std::size_t>(std::max(tuning_.draws_per_mark, 1));
    marks_.assign(m_.draws() / every + 1, Mark{stream_.mark(), 0, 0});
    window_.assign(window_chunk + 2, 0.0);
    steps_.assign(window_chunk + 2, 1);
    flagged_.reserve(1024);
  }

  void set_stage(int stage) {
    {
      std::lock_guard<std::mutex> lock(stage_mutex_);
      stage_ = stage;
    }
    stage_changed_.notify_all();
  }
  void wait_stage(int stage) {
    std::unique_lock<std::mutex> lock(stage_mutex_);
    stage_changed_.wait(lock, [&] { return stage_ >= stage; });
  }

  void background() {
    lay_out_deviates(stream_);
    set_stage(1);
    component_start_ = stream_.mark();
    guess_made_ = true;
    ChinSabotage none;
    for (int k = 1; k <= m_.n_components && guess_made_; ++k) {
      bool uncertain = false;
      if (component_valid_[k])
        (void)component_chin_[k].draw(stream_, none, uncertain);
      else
        guess_made_ = false;
    }
    if (tuning_.wrong_component_guess) (void)stream_.next();
    residual_start_position_ = stream_.position();
    set_stage(2);
    if (guess_made_) lay_out_residuals(stream_);
    set_stage(3);
  }

  // The walk's window on the stream: window_[at_, held_) are the uniforms
  // from stream position window_first_ + at_ on; the stream itself is at
  // window_first_ + held_. Marks are taken from the start of one of the last
  // two fills, which is where any place in the window lies.
  void start_window(Stream& stream) {
    held_ = at_ = 0;
    window_first_ = fill_first_ = previous_fill_first_ = stream.position();
    fill_mark_ = previous_fill_mark_ = stream.mark();
  }
  void refill(Stream& stream) {
    std::copy(window_.begin() + static_cast<std::ptrdiff_t>(at_), window_.begin() + static_cast<std::ptrdiff_t>(held_),
              window_.begin());
    window_first_ += at_;
    held_ -= at_;
    at_ = 0;
    previous_fill_mark_ = fill_mark_;
    previous_fill_first_ = fill_first_;
    fill_mark_ = stream.mark();
    fill_first_ = stream.position();
    stream.fill(window_.data() + held_, window_chunk);
    steps_for_ = nullptr;
    held_ += window_chunk;
  }
  Mark mark_at(std::uint64_t position) const {
    const bool last = position >= fill_first_;
    return {last ? fill_mark_ : previous_fill_mark_,
            static_cast<std::uint32_t>(position - (last ? fill_first_ : previous_fill_first_)), wrong_.count};
  }
  void restore(Stream& stream, const Mark& mark) {
    stream.rewind(mark.at);
    for (std::uint32_t i = 0; i < mark.offset; ++i) (void)stream.next();
    wrong_.count = mark.wrong_count;
  }

  // Lays out the residual draws from the stream's place: for each, the first
  // uniform of its accepted candidate, or -1 where a decision was not certain.
  // The walk reads ahead, so the next candidate's place is known from one
  // comparison while the last one's table lookups are still on their way.
  void lay_out_residuals(Stream& stream) {
    wrong_.every = tuning_.wrong_candidate_every;
    wrong_.count = 0;
    if constexpr (std::is_same_v<Stream, RecordedStream>) {
      // Another source is read no further than the draws go.
      draw_by_draw(stream);
    } else {
      start_window(stream);
      if (wrong_.every != 0)
        walk<true>(stream);
      else
        walk<false>(stream);
      if (cancel_.load(std::memory_order_relaxed)) return;
      restore(stream, mark_at(window_first_ + at_));
    }
    residual_end_ = stream.mark();
  }

  void draw_by_draw(Stream& stream) {
    const std::size_t every = static_cast<std::size_t>(std::max(tuning_.draws_per_mark, 1));
    const std::size_t P = static_cast<std::size_t>(m_.n_probes);
    for (int g = 1; g <= m_.n_groups; ++g) {
      if (!group_valid_[g]) return;
      for (std::size_t p = 0; p < P; ++p) {
        const std::size_t d = (g - 1) * P + p;
        if (d % every == 0) marks_[d / every] = {stream.mark(), 0, wrong_.count};
        bool uncertain = false;
        const double u = group_chin_[g].draw(stream, wrong_, uncertain);
        accepted_[d] = uncertain ? -1.0 : u;
      }
    }
  }

  template <bool wrong>
  void walk(Stream& stream) {
    const std::size_t every = static_cast<std::size_t>(std::max(tuning_.draws_per_mark, 1));
    const std::size_t P = static_cast<std::size_t>(m_.n_probes);
    std::size_t next_mark = 0;  // the next draw whose start is marked
    for (int g = 1; g <= m_.n_groups; ++g) {
      // A group whose draws CHIN cannot make stops the run in residual_pass
      // before any of its draws is needed.
      if (!group_valid_[g]) return;
      const ScaleFreeChin& chin = group_chin_[g];
      const std::size_t base = static_cast<std::size_t>(g - 1) * P;
      double* const out = accepted_.data() + base;
      std::size_t n = 0;
      flagged_.clear();
      while (n < P) {
        if (held_ - at_ < 2) refill(stream);
        // The inner loop stops where a mark is due, so that it need not ask.
        if (base + n == next_mark) {
          marks_[next_mark / every] = mark_at(window_first_ + at_);
          next_mark += every;
        }
        const std::size_t stop = std::min(P, next_mark - base);
        if (steps_for_ != &chin) {
          chin.steps(window_.data() + at_, steps_.data() + at_, held_ - at_);
          steps_for_ = &chin;
        }
        const double* const u = window_.data();
        const std::uint8_t* const steps = steps_.data();
        std::size_t i = at_;
        const std::size_t limit = held_ - 1;
        // Every candidate writes its first uniform where the draw's result
        // goes and only an accepted one moves on: no branch on the outcome.
        // A candidate's step comes from steps[], not from the table, so that
        // finding the next one waits on a single load.
        while (i < limit && n < stop) {
          // The table's answers, with no call in the loop: a call would
          // make the compiler keep the loop's values in memory.
          if (!wrong) {
            while (i < limit && n < stop) {
              bool accept;
              if (!chin.quick(u[i], u[i + 1], accept)) break;
              out[n] = u[i];
              n += static_cast<std::size_t>(accept);
              i += steps[i];
            }
            if (!(i < limit && n < stop)) break;
          }
          // A candidate the table leaves open, or any candidate when testing
          // the repair.
          ChinDecision d = chin.decide(u[i], u[i + 1]);
          if (wrong && ++wrong_.count % wrong_.every == 0) d = ScaleFreeChin::sabotaged(d);
          if (!d.certain && (flagged_.empty() || flagged_.back() != n)) flagged_.push_back(n);
          out[n] = u[i];
          n += static_cast<std::size_t>(d.verdict == ChinVerdict::accepted);
          i += d.verdict == ChinVerdict::nonpositive ? 1 : 2;
        }
        at_ = i;
      }
      for (const std::size_t f : flagged_) out[f] = -1.0;
      if (cancel_.load(std::memory_order_relaxed)) return;
    }
  }

  // The marked draws, by CHIN from their places in the stream. If CHIN uses
  // another count of uniforms than the layout, the layout of every later draw
  // is void and CHIN makes them one by one.
  void repair(AnalysisState& s) {
    const std::size_t every = static_cast<std::size_t>(std::max(tuning_.draws_per_mark, 1));
    const std::size_t P = static_cast<std::size_t>(m_.n_probes);
    const std::size_t n = m_.draws();
    for (std::size_t d = 0; d < n; ++d) {
      if (accepted_[d] >= 0.0) continue;
      ++stats.literal_draws;
      restore(stream_, marks_[d / every]);
      for (std::size_t e = d / every * every; e < d; ++e) {
        bool uncertain = false;
        (void)group_chin_[e / P + 1].draw(stream_, wrong_, uncertain);
      }
      const int g = static_cast<int>(d / P) + 1;
      const typename Stream::Mark start = stream_.mark();
      bool uncertain = false;
      (void)group_chin_[g].draw(stream_, wrong_, uncertain);
      const std::uint64_t laid_end = stream_.position();
      stream_.rewind(start);
      s.residual_variance.at(static_cast<int>(d % P) + 1, g) = CHIN(stream_, residual_scale(d), m_.group_df[g]);
      if (stream_.position() != laid_end) {
        ++stats.redone_chains;
        for (std::size_t e = d + 1; e < n; ++e) {
          const int h = static_cast<int>(e / P) + 1;
          s.residual_variance.at(static_cast<int>(e % P) + 1, h) = CHIN(stream_, residual_scale(e), m_.group_df[h]);
        }
        return;
      }
    }
    stream_.rewind(residual_end_);
  }

  Binding<Stream> binding_;
  Stream stream_;  // the background's while it runs
  Stream side_;    // the variance components' draws in the background order
  typename Stream::Mark component_start_, residual_end_;
  std::uint64_t residual_start_position_ = 0;
  std::vector<Mark> marks_;
  std::vector<Stream> cursors_;  // per task of the effects pass and effect
  ChinSabotage wrong_;
  std::vector<std::size_t> flagged_;  // draws of the group being laid out with an uncertain decision
  std::vector<double> window_;
  std::vector<std::uint8_t> steps_;          // per place in the window: the step of a candidate there
  const ScaleFreeChin* steps_for_ = nullptr;  // whose steps those are
  std::size_t held_ = 0, at_ = 0;
  std::uint64_t window_first_ = 0, fill_first_ = 0, previous_fill_first_ = 0;
  typename Stream::Mark fill_mark_, previous_fill_mark_;
  const bool background_;
  bool guess_made_ = false, guess_held_ = false;
  std::atomic<bool> cancel_{false};
  std::mutex stage_mutex_;
  std::condition_variable stage_changed_;
  int stage_ = 0;
  Job job_{this};
};

FastSampler::FastSampler(const AnalysisState& state, UniformSource& source, int threads)
    : FastSampler(state, source, threads, Tuning{}) {}

FastSampler::FastSampler(const AnalysisState& state, UniformSource& source, int threads, const Tuning& tuning) {
  if (auto* mersenne = dynamic_cast<MersenneUniforms*>(&source)) {
    FastMersenne probe;
    if (!tuning.library_engine && probe.load(mersenne->engine()))
      chain_ = std::make_unique<StreamChain<FastMersenneStream>>(state, threads, tuning,
                                                                 Binding<FastMersenneStream>{mersenne, {}}, true);
    else
      chain_ = std::make_unique<StreamChain<LibraryMersenneStream>>(state, threads, tuning,
                                                                    Binding<LibraryMersenneStream>{mersenne}, true);
  } else {
    // Another source cannot be read ahead, so its stream work stays on this thread.
    record_ = std::make_unique<std::vector<double>>();
    chain_ = std::make_unique<StreamChain<RecordedStream>>(state, threads, tuning,
                                                           Binding<RecordedStream>{&source, record_.get()}, false);
  }
}

FastSampler::~FastSampler() = default;

void FastSampler::draw_effects(AnalysisState& state) { chain_->draw_effects(state); }
void FastSampler::draw_residual_variances(AnalysisState& state) { chain_->draw_residual_variances(state); }
void FastSampler::accumulate(AnalysisState& state, const std::vector<ResultColumn>& columns) {
  chain_->accumulate(state, columns);
}
int FastSampler::threads() const { return chain_->threads(); }
const FastSampler::Stats& FastSampler::stats() const { return chain_->stats; }

}  // namespace velix
