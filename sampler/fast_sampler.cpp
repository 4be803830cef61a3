#include "sampler/fast_sampler.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

#include "sampler/fast_chin.h"
#include "sampler/fast_uniforms.h"
#include "sampler/posterior.h"
#include "sampler/thread_pool.h"
#include "sampler/variates.h"

namespace velix {
namespace {

// Probes per block: one probe per vector lane, and a block's working rows
// (solutions, weights, sums) stay in the first-level cache.
constexpr int block = 64;
constexpr int blocks_per_task = 4;      // of the effects pass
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
  // Where each effect's normal deviates start in the effects' share of an
  // iteration's stream, which begins with one deviate per array.
  std::array<std::size_t, MAX_EFFECTS + 1> deviates{};
  std::size_t share = 0;
  std::vector<int> group;       // per array, 0-based: its residual group
  std::vector<int> term_begin;  // per array, 0-based, and one past the last
  std::vector<Term> terms;
  std::vector<int> level_code;  // per array and discrete effect: code (global column) or 0
  std::array<int, MAX_RESIDUAL_GROUPS + 1> group_arrays{};
  std::array<double, MAX_RESIDUAL_GROUPS + 1> group_df{}, group_sqrt_df{};
  int max_levels = 1;

  int code(int a, int k) const { return level_code[static_cast<std::size_t>(a) * (n_discrete + 1) + k]; }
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
  const std::size_t P = static_cast<std::size_t>(s.n_probes);
  std::size_t at = static_cast<std::size_t>(s.n_arrays);
  int column = 1;
  for (int k = 1; k <= s.n_discrete + s.n_continuous; ++k) {
    m.levels[k] = k <= s.n_discrete ? s.effect_levels[k] : 1;
    m.first_column[k] = k <= s.n_discrete ? column : s.n_levels_total + (k - s.n_discrete);
    if (k <= s.n_discrete) column += m.levels[k];
    m.deviates[k] = at;
    at += P * static_cast<std::size_t>(m.levels[k]);
    m.max_levels = std::max(m.max_levels, m.levels[k]);
  }
  m.share = at;
  m.group.resize(static_cast<std::size_t>(s.n_arrays));
  m.term_begin.assign(static_cast<std::size_t>(s.n_arrays) + 1, 0);
  m.level_code.assign(static_cast<std::size_t>(s.n_arrays) * (s.n_discrete + 1), 0);
  for (int a = 1; a <= s.n_arrays; ++a) {
    m.term_begin[a - 1] = static_cast<int>(m.terms.size());
    for (int k = 1; k <= s.n_discrete; ++k) {
      const int code = s.level_code(a, k);
      m.level_code[static_cast<std::size_t>(a - 1) * (s.n_discrete + 1) + k] = code;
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
  for (int g = 1; g <= s.n_residual_groups; ++g) {
    m.group_df[g] = m.group_arrays[g] - 2;
    m.group_sqrt_df[g] = std::sqrt(m.group_df[g]);
  }
  return m;
}

// The residuals of one array over a block, as residual() in the plain
// sampler forms them term by term: y, minus the array effect unless `ae` is
// null, minus every term but those of effect `leave`.
inline void block_residual(double* __restrict r, const double* __restrict y, const double* ae, const Term* t,
                           const Term* t_end, int leave, const double* sol, int n) {
  if (ae) {
    const double e = *ae;
    for (int i = 0; i < n; ++i) r[i] = y[i] - e;
  } else {
    for (int i = 0; i < n; ++i) r[i] = y[i];
  }
  for (; t != t_end; ++t) {
    if (t->effect == leave) continue;
    const double* __restrict col = sol + static_cast<std::ptrdiff_t>(t->column - 1) * block;
    if (t->x == 0.0) {
      for (int i = 0; i < n; ++i) r[i] -= col[i];
    } else {
      const double x = t->x;
      for (int i = 0; i < n; ++i) r[i] -= col[i] * x;
    }
  }
}

// The same with the solutions read straight from the table (probe p0 on).
inline void table_residual(double* __restrict r, const double* __restrict y, const Term* t, const Term* t_end,
                           const ProbeTable& solution, int p0, int n) {
  for (int i = 0; i < n; ++i) r[i] = y[i];
  for (; t != t_end; ++t) {
    const double* __restrict col = solution.column(t->column) + p0;
    if (t->x == 0.0) {
      for (int i = 0; i < n; ++i) r[i] -= col[i];
    } else {
      const double x = t->x;
      for (int i = 0; i < n; ++i) r[i] -= col[i] * x;
    }
  }
}

// Per-thread rows of the effects pass, sized for the largest model seen.
struct Scratch {
  std::vector<double> sol, w, r, acc, prec, sse, z;
  void fit(const Layout& m) {
    const std::size_t B = block;
    sol.resize(B * static_cast<std::size_t>(std::max(m.n_columns, 1)));
    w.resize(B * static_cast<std::size_t>(std::max(m.n_groups, 1)));
    sse.resize(B * static_cast<std::size_t>(std::max(m.n_groups, 1)));
    r.resize(B);
    acc.resize(B * static_cast<std::size_t>(m.max_levels));
    prec.resize(B * static_cast<std::size_t>(m.max_levels));
    z.resize(B * static_cast<std::size_t>(m.max_levels));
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
    share_.assign(m_.share, 0.0);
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
          table_residual(t[q], s.expr.column(a + 1) + p0, terms + m_.term_begin[a], terms + m_.term_begin[a + 1],
                         s.solution, p0, n);
          const double* __restrict w = wsse_.data() + static_cast<std::size_t>(m_.group[a] - 1) * P + p0;
          for (int i = 0; i < n; ++i) t[q][i] = w[i] * t[q][i];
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
      s.array_effect[a] = R / W + normal_from_uniform(share_[a - 1]) * std::sqrt(1.0 / W);
    }
  }

  // Every discrete and continuous effect of every probe, in the plain
  // sampler's order within a probe, and then the probe's sums of squared
  // residuals per group (into wsse_, over the weights the probe no longer needs).
  void effects_pass(AnalysisState& s) {
    const int P = m_.n_probes;
    const int n_blocks = (P + block - 1) / block;
    pool_.parallel_for((n_blocks + blocks_per_task - 1) / blocks_per_task, [&](int task) {
      scratch.fit(m_);
      const int first = task * blocks_per_task, last = std::min(n_blocks, first + blocks_per_task);
      for (int b = first; b < last; ++b) effects_block(s, b * block, std::min(block, P - b * block), scratch);
    });
  }

  void effects_block(AnalysisState& s, int p0, int n, Scratch& sc) {
    const Layout& m = m_;
    const std::size_t B = block;
    const std::size_t P = static_cast<std::size_t>(m.n_probes);
    double* const sol = sc.sol.data();
    double* const w = sc.w.data();
    double* const r = sc.r.data();
    double* const acc = sc.acc.data();
    double* const prec = sc.prec.data();
    double* const z = sc.z.data();
    double* const sse = sc.sse.data();
    for (int j = 1; j <= m.n_columns; ++j) std::copy_n(s.solution.column(j) + p0, n, sol + (j - 1) * B);
    for (int g = 1; g <= m.n_groups; ++g) std::copy_n(wsse_.data() + (g - 1) * P + p0, n, w + (g - 1) * B);
    const Term* const terms = m.terms.data();

    for (int k = 1; k <= m.n_discrete + m.n_continuous; ++k) {
      const bool discrete = k <= m.n_discrete;
      const int L = m.levels[k], j0 = m.first_column[k];
      const double prior = discrete || m.normal_prior ? 1.0 / s.effect_variance[k] : 0.0;
      std::fill_n(acc, L * B, 0.0);
      std::fill_n(prec, L * B, prior);
      for (int a = 0; a < m.n_arrays; ++a) {
        double x = 0.0;
        int l = 0;
        if (discrete) {
          const int code = m.code(a, k);
          if (code == 0) continue;
          l = code - j0;
        } else {
          x = s.covariate(a + 1, k - m.n_discrete);
          if (x == 0.0) continue;
        }
        block_residual(r, s.expr.column(a + 1) + p0, &s.array_effect[a + 1], terms + m.term_begin[a],
                       terms + m.term_begin[a + 1], k, sol, n);
        const double* __restrict wg = w + (m.group[a] - 1) * B;
        double* __restrict ac = acc + l * B;
        double* __restrict pr = prec + l * B;
        if (discrete) {
          for (int i = 0; i < n; ++i) {
            ac[i] += wg[i] * r[i];
            pr[i] += wg[i];
          }
        } else {
          for (int i = 0; i < n; ++i) {
            const double wx = wg[i] * x;
            ac[i] += wx * r[i];
            pr[i] += wx * x;
          }
        }
      }
      // The deviates of effect k lie in (probe, level) order.
      const double* u = share_.data() + m.deviates[k] + static_cast<std::size_t>(p0) * L;
      for (int i = 0; i < n; ++i)
        for (int l = 0; l < L; ++l) z[l * B + i] = normal_from_uniform(u[i * L + l]);
      for (int l = 0; l < L; ++l) {
        const int j = j0 + l;
        double* __restrict out = sol + (j - 1) * B;
        const double* __restrict ac = acc + l * B;
        const double* __restrict pr = prec + l * B;
        const double* __restrict zl = z + l * B;
        for (int i = 0; i < n; ++i) out[i] = ac[i] / pr[i] + zl[i] * std::sqrt(1.0 / pr[i]);
        std::copy_n(pr, n, s.precision_sum.column(j) + p0);
      }
    }

    std::fill_n(sse, m.n_groups * B, 0.0);
    for (int a = 0; a < m.n_arrays; ++a) {
      block_residual(r, s.expr.column(a + 1) + p0, &s.array_effect[a + 1], terms + m.term_begin[a],
                     terms + m.term_begin[a + 1], 0, sol, n);
      double* __restrict q = sse + (m.group[a] - 1) * B;
      for (int i = 0; i < n; ++i) q[i] += r[i] * r[i];
    }
    for (int j = 1; j <= m.n_columns; ++j) std::copy_n(sol + (j - 1) * B, n, s.solution.column(j) + p0);
    for (int g = 1; g <= m.n_groups; ++g) std::copy_n(sse + (g - 1) * B, n, wsse_.data() + (g - 1) * P + p0);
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
  std::vector<double> share_;     // uniforms of the array effects' and the effects' deviates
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
        residual_start_(stream_.mark()),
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
      stream_.fill(share_.data(), share_.size());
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

  void size_marks() {
    const std::size_t every = static_cast<std::size_t>(std::max(tuning_.draws_per_mark, 1));
    marks_.assign(m_.draws() / every + 1, Mark{stream_.mark(), 0, 0});
    window_.assign(window_chunk + 2, 0.0);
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
    stream_.fill(share_.data(), share_.size());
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
    residual_start_ = stream_.mark();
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
    start_window(stream);
    if (wrong_.every != 0)
      walk<true>(stream);
    else
      walk<false>(stream);
    if (cancel_.load(std::memory_order_relaxed)) return;
    restore(stream, mark_at(window_first_ + at_));
    residual_end_ = stream.mark();
  }

  template <bool wrong>
  void walk(Stream& stream) {
    const std::size_t every = static_cast<std::size_t>(std::max(tuning_.draws_per_mark, 1));
    const std::size_t P = static_cast<std::size_t>(m_.n_probes);
    std::size_t to_mark = 0;  // draws before the next mark
    for (int g = 1; g <= m_.n_groups; ++g) {
      // A group whose draws CHIN cannot make stops the run in residual_pass
      // before any of its draws is needed.
      if (!group_valid_[g]) return;
      const ScaleFreeChin& chin = group_chin_[g];
      const std::size_t base = static_cast<std::size_t>(g - 1) * P;
      double* const out = accepted_.data() + base;
      std::size_t n = 0;
      bool flagged = false;
      while (n < P) {
        if (held_ - at_ < 2) refill(stream);
        const double* const u = window_.data();
        std::size_t i = at_;
        const std::size_t limit = held_ - 1;
        if (to_mark == 0) {
          marks_[(base + n) / every] = mark_at(window_first_ + i);
          to_mark = every;
        }
        while (i < limit) {
          const double u1 = u[i], u2 = u[i + 1];
          int step = 1;
          bool accept = false;
          if (wrong || !chin.quick(u1, u2, step, accept)) {
            ChinDecision d = chin.decide(u1, u2);
            if (wrong && ++wrong_.count % wrong_.every == 0) d = ScaleFreeChin::sabotaged(d);
            step = d.verdict == ChinVerdict::nonpositive ? 1 : 2;
            accept = d.verdict == ChinVerdict::accepted;
            flagged = flagged || !d.certain;
          }
          i += static_cast<std::size_t>(step);
          if (accept) {
            out[n] = flagged ? -1.0 : u1;
            flagged = false;
            --to_mark;
            if (++n == P) break;
            if (to_mark == 0) {
              at_ = i;
              marks_[(base + n) / every] = mark_at(window_first_ + i);
              to_mark = every;
            }
          }
        }
        at_ = i;
      }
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
  typename Stream::Mark component_start_, residual_start_, residual_end_;
  std::uint64_t residual_start_position_ = 0;
  std::vector<Mark> marks_;
  ChinSabotage wrong_;
  std::vector<double> window_;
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
