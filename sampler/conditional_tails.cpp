#include "sampler/conditional_tails.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sampler/integrated_tails.h"
#include "sampler/variance_draws.h"

namespace velix {
namespace {

// The quantities of one effect that the result columns report.
struct EffectQuantities {
  int n = 0;
  std::array<TailQuantity, MAX_RESULT_COLUMNS> quantity;
  std::array<int, MAX_RESULT_COLUMNS> column;  // result column, 1-based
  std::array<bool, MAX_RESULT_COLUMNS> ratio;  // it has a probability beyond the ratio bound
};

// Their columns counted from the first solution column as 0.
EffectQuantities quantities_of(const AnalysisState& s, const std::vector<ResultColumn>& columns, int k) {
  EffectQuantities q;
  const double log2_bound = std::log2(s.ratio_lower_bound);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const ResultColumn& column = columns[c];
    if (!column.is_effect_column() || column.effect != k) continue;
    const bool pair = column.kind == ColumnKind::level_pair;
    // The bound in the column's own units: a covariate's ratio is over two of its SDs.
    const double unit = column.kind == ColumnKind::covariate ? 2.0 * s.cov_sd_out[column.covariate_rank] : 1.0;
    const double bound = log2_bound > 0.0 ? log2_bound / unit : 0.0;
    q.ratio[q.n] = column.kind != ColumnKind::single_level;
    q.quantity[q.n] = {column.solution_a - 1, pair ? column.solution_b - 1 : -1, q.ratio[q.n] ? bound : 0.0};
    q.column[q.n++] = static_cast<int>(c) + 1;
  }
  return q;
}

// The residual group whose variance is integrated out: the one with most of
// the effect's arrays (the first of those with as many).
int free_group(const AnalysisState& s, int k) {
  std::array<int, MAX_RESIDUAL_GROUPS + 1> arrays{};
  for (int a = 1; a <= s.n_arrays; ++a) {
    const bool in = k <= s.n_discrete ? s.level_code(a, k) != 0 : s.covariate(a, k - s.n_discrete) != 0.0;
    arrays[s.residual_group(a)] += in;
  }
  int g = 1;
  for (int h = 2; h <= s.n_residual_groups; ++h)
    if (arrays[h] > arrays[g]) g = h;
  return g;
}

// y minus every term but effect k's.
double residual_without(const AnalysisState& s, int p, int a, int k) {
  double r = s.expr.at(p, a) - s.array_effect[a];
  for (int e = 1; e <= s.n_discrete; ++e) {
    const int code = s.level_code(a, e);
    if (e != k && code != 0) r -= s.solution.at(p, code);
  }
  for (int c = 1; c <= s.n_continuous; ++c) {
    const double x = s.covariate(a, c);
    if (s.n_discrete + c != k && x != 0.0) r -= s.solution.at(p, s.n_levels_total + c) * x;
  }
  return r;
}

void add_tails(AnalysisState& s, const EffectQuantities& q, int p, double weight, const QuantityTails* tails) {
  for (int i = 0; i < q.n; ++i) {
    const int m = q.column[i];
    s.tail_below_sum.at(p, m) += weight * tails[i].below;
    s.tail_above_sum.at(p, m) += weight * tails[i].above;
    if (q.ratio[i]) s.beyond_ratio_sum.at(p, m) += weight * tails[i].beyond;
  }
}

int arrays_in_group(const AnalysisState& s, int g) {
  int arrays = 0;
  for (int a = 1; a <= s.n_arrays; ++a) arrays += s.residual_group(a) == g;
  return arrays;
}

// The prior precision of effect k's solutions.
double prior_precision(const AnalysisState& s, int k) {
  return k <= s.n_discrete || s.continuous_prior_normal ? 1.0 / s.effect_variance[k] : 0.0;
}

// Effect k's tails for probe p, the effect and v integrated out, the other effects given.
void one_effect_tails(AnalysisState& s, const EffectQuantities& q, int k, int p, double weight) {
  FreeVariance e;
  std::array<QuantityTails, MAX_RESULT_COLUMNS> tails;
  const bool discrete = k <= s.n_discrete;
  const int j0 = first_solution_column(s, k), c = k - s.n_discrete;
  // The quantities' levels counted from the effect's first.
  std::array<TailQuantity, MAX_RESULT_COLUMNS> levels;
  for (int i = 0; i < q.n; ++i) {
    const TailQuantity& quantity = q.quantity[static_cast<std::size_t>(i)];
    levels[static_cast<std::size_t>(i)] = {quantity.first + 1 - j0,
                                           quantity.second >= 0 ? quantity.second + 1 - j0 : -1, quantity.bound};
  }
  const double precision = prior_precision(s, k);
  const int g = free_group(s, k);
  e.levels = discrete ? s.effect_levels[k] : 1;
  e.df = residual_df(arrays_in_group(s, g), s.residual_prior[g]);
  for (int l = 0; l < e.levels; ++l) {
    e.a[l] = 0.0;
    e.b[l] = precision;
    e.c[l] = 0.0;
    e.d[l] = 0.0;
  }
  e.ss = residual_prior_ss(s.residual_prior[g]);
  for (int a = 1; a <= s.n_arrays; ++a) {
    const double r = residual_without(s, p, a, k);
    const int l = discrete ? s.level_code(a, k) - j0 : 0;
    const double x = discrete ? (l >= 0 ? 1.0 : 0.0) : s.covariate(a, c);
    const int h = s.residual_group(a);
    if (h == g) e.ss += r * r;
    if (x == 0.0) continue;
    if (h == g) {
      e.a[l] += x * x;
      e.c[l] += x * r;
    } else {
      const double w = 1.0 / s.residual_variance.at(p, h);
      e.b[l] += w * x * x;
      e.d[l] += w * x * r;
    }
  }
  e.current_log_variance = std::log(s.residual_variance.at(p, g));
  integrated_tails(e, levels.data(), q.n, tails.data());
  add_tails(s, q, p, weight, tails.data());
}

// An array's row of the design: its solution columns (0-based) and values.
struct DesignRow {
  int n = 0;
  std::array<int, MAX_EFFECTS> column;
  std::array<double, MAX_EFFECTS> x;
};

DesignRow row_of(const AnalysisState& s, int a) {
  DesignRow row;
  for (int e = 1; e <= s.n_discrete; ++e) {
    const int code = s.level_code(a, e);
    if (code != 0) {
      row.column[row.n] = code - 1;
      row.x[row.n++] = 1.0;
    }
  }
  for (int c = 1; c <= s.n_continuous; ++c) {
    const double x = s.covariate(a, c);
    if (x != 0.0) {
      row.column[row.n] = s.n_levels_total + c - 1;
      row.x[row.n++] = x;
    }
  }
  return row;
}

// The block's matrices with group g's variance free: A over the group's
// arrays, B the priors' precisions plus, for probe p > 0, the other arrays
// weighted by their variances. Returns whether any array outside the group
// enters B (then B, and the factor, are the probe's own).
bool block_of(const AnalysisState& s, int g, int p, JointBlock& block) {
  const int n = s.n_solution_columns;
  block.columns = n;
  for (int r = 0; r < n; ++r)
    for (int t = 0; t < n; ++t) block.A[r][t] = block.B[r][t] = 0.0;
  for (int k = 1; k <= s.n_effects; ++k) {
    const int j0 = first_solution_column(s, k) - 1;
    const int levels = k <= s.n_discrete ? s.effect_levels[k] : 1;
    for (int j = j0; j < j0 + levels; ++j) block.B[j][j] = prior_precision(s, k);
  }
  bool others = false;
  for (int a = 1; a <= s.n_arrays; ++a) {
    const DesignRow row = row_of(s, a);
    const bool in = s.residual_group(a) == g;
    others |= !in && row.n > 0;
    if (!in && p == 0) continue;
    const double w = in ? 1.0 : 1.0 / s.residual_variance.at(p, s.residual_group(a));
    double(&M)[max_joint_columns][max_joint_columns] = in ? block.A : block.B;
    for (int i = 0; i < row.n; ++i)
      for (int t = 0; t < row.n; ++t) M[row.column[i]][row.column[t]] += w * row.x[i] * row.x[t];
  }
  return others;
}

// Probes taken together where their data are read: the arrays' values of
// neighbouring probes lie together.
constexpr int probe_chunk = 32;

// Probes first..last's (at most probe_chunk) n = c / v + d and v's sums,
// r = y less the array effect, each summed over the arrays in order.
void probes_of(const AnalysisState& s, int g, int first, int last, double df, JointProbe* probes) {
  const int n = s.n_solution_columns;
  for (int p = first; p <= last; ++p) {
    JointProbe& probe = probes[p - first];
    for (int j = 0; j < n; ++j) probe.c[j] = probe.d[j] = 0.0;
    probe.df = df;
    probe.ss = residual_prior_ss(s.residual_prior[g]);
    probe.current_log_variance = std::log(s.residual_variance.at(p, g));
  }
  for (int a = 1; a <= s.n_arrays; ++a) {
    const DesignRow row = row_of(s, a);
    const int h = s.residual_group(a);
    const bool in = h == g;
    for (int p = first; p <= last; ++p) {
      JointProbe& probe = probes[p - first];
      const double r = s.expr.at(p, a) - s.array_effect[a];
      if (in) probe.ss += r * r;
      const double w = in ? 1.0 : 1.0 / s.residual_variance.at(p, h);
      double* sums = in ? probe.c : probe.d;
      for (int i = 0; i < row.n; ++i) sums[row.column[i]] += w * row.x[i] * r;
    }
  }
}

// The quantities of every effect, their columns counted from the first solution column.
struct AllQuantities {
  std::array<EffectQuantities, MAX_EFFECTS + 1> of;  // 1-based by effect
  std::array<int, MAX_EFFECTS + 1> group{};          // the group whose variance is free, 0: no quantities
};

// The tails of every effect whose free group is g, for probes first..last,
// with all effects integrated out jointly; where the block cannot be
// factored, effect by effect.
void joint_group_tails(AnalysisState& s, const AllQuantities& all, int g, int first, int last, double weight) {
  JointBlock block;
  BlockFactor factor;
  std::array<JointProbe, probe_chunk> probes;
  ProjectedProbe projected;
  std::array<QuantityTails, MAX_RESULT_COLUMNS> tails;
  // An improper prior leaves B singular: the factor is taken about 1 / v = 1.
  double lambda0 = 0.0;
  for (int k = 1; k <= s.n_effects; ++k)
    if (!(prior_precision(s, k) > 0.0)) lambda0 = 1.0;
  const bool per_probe = block_of(s, g, 0, block);
  const bool joint = s.n_solution_columns <= (per_probe ? max_joint_columns_per_probe : max_joint_columns);
  bool factored = joint && !per_probe && factor_block(block, lambda0, factor);
  const double df = residual_df(arrays_in_group(s, g), s.residual_prior[g]);
  for (int p = first; p <= last; ++p) {
    const int chunk_first = first + (p - first) / probe_chunk * probe_chunk;
    if (joint && p == chunk_first) probes_of(s, g, p, std::min(last, p + probe_chunk - 1), df, probes.data());
    if (joint && per_probe) {
      block_of(s, g, p, block);
      factored = factor_block(block, lambda0, factor);
    }
    if (factored) project(factor, probes[static_cast<std::size_t>(p - chunk_first)], projected);
    for (int k = 1; k <= s.n_effects; ++k) {
      if (all.group[k] != g) continue;
      const EffectQuantities& q = all.of[static_cast<std::size_t>(k)];
      if (!factored) {
        one_effect_tails(s, q, k, p, weight);
        continue;
      }
      joint_tails(factor, projected, q.quantity.data(), q.n, tails.data());
      add_tails(s, q, p, weight, tails.data());
    }
  }
}

}  // namespace

int tail_weight(const AnalysisState& s) {
  const int sampled = s.accumulated_iterations + 1;
  if (sampled % tail_interval == 0) return tail_interval;
  return sampled == s.n_sampling ? sampled % tail_interval : 0;
}

void accumulate_conditional_tails(AnalysisState& s, const std::vector<ResultColumn>& columns, int first, int last) {
  const double weight = tail_weight(s);
  if (weight == 0.0) return;
  if (s.n_solution_columns > max_joint_columns) {
    for (int k = 1; k <= s.n_effects; ++k) {
      const EffectQuantities q = quantities_of(s, columns, k);
      if (q.n == 0) continue;
      for (int p = first; p <= last; ++p) one_effect_tails(s, q, k, p, weight);
    }
    return;
  }
  AllQuantities all;
  std::array<bool, MAX_RESIDUAL_GROUPS + 1> free{};
  for (int k = 1; k <= s.n_effects; ++k) {
    all.of[static_cast<std::size_t>(k)] = quantities_of(s, columns, k);
    if (all.of[static_cast<std::size_t>(k)].n == 0) continue;
    all.group[k] = free_group(s, k);
    free[static_cast<std::size_t>(all.group[k])] = true;
  }
  for (int g = 1; g <= s.n_residual_groups; ++g)
    if (free[static_cast<std::size_t>(g)]) joint_group_tails(s, all, g, first, last, weight);
}

}  // namespace velix
