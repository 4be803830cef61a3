#include "sampler/conditional_tails.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sampler/integrated_tails.h"
#include "sampler/joint_tails.h"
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

// Effect k's quantities, and the probe mean's (effect 1's) with `mean`.
EffectQuantities quantities_of(const AnalysisState& s, const std::vector<ResultColumn>& columns, int k, bool mean) {
  EffectQuantities q;
  const int j0 = first_solution_column(s, k);
  const double log2_bound = std::log2(s.ratio_lower_bound);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const ResultColumn& column = columns[c];
    if (mean && column.is_effect_column() && column.effect == 1) {
      q.ratio[q.n] = false;
      q.quantity[q.n] = {probe_mean_parameter, -1, 0.0};
      q.column[q.n++] = static_cast<int>(c) + 1;
      continue;
    }
    if (!column.is_effect_column() || column.effect != k) continue;
    const bool pair = column.kind == ColumnKind::level_pair;
    // The bound in the column's own units: a covariate's ratio is over two of its SDs.
    const double unit = column.kind == ColumnKind::covariate ? 2.0 * s.cov_sd_out[column.covariate_rank] : 1.0;
    const double bound = log2_bound > 0.0 ? log2_bound / unit : 0.0;
    q.ratio[q.n] = column.kind != ColumnKind::single_level;
    q.quantity[q.n] = {column.solution_a - j0, pair ? column.solution_b - j0 : -1, q.ratio[q.n] ? bound : 0.0};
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

// Whether effect 1 is a probe mean, one level on every array, to be
// integrated out beside each other effect.
bool has_probe_mean(const AnalysisState& s) {
  if (s.n_discrete < 1 || s.effect_levels[1] != 1) return false;
  for (int a = 1; a <= s.n_arrays; ++a)
    if (s.level_code(a, 1) == 0) return false;
  return true;
}

}  // namespace

int tail_weight(const AnalysisState& s) {
  const int sampled = s.accumulated_iterations + 1;
  if (sampled % tail_interval == 0) return tail_interval;
  return sampled == s.n_sampling ? sampled % tail_interval : 0;
}

namespace {

// Every effect at once: the model's solution columns are its parameters.
void accumulate_joint(AnalysisState& s, const std::vector<ResultColumn>& columns, int first, int last, double weight) {
  JointVariance base;
  const int p = s.n_solution_columns;
  base.parameters = p;
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) base.a[i][j] = base.b[i][j] = 0.0;
  for (int k = 1; k <= s.n_effects; ++k) {
    const bool prior = k <= s.n_discrete || s.continuous_prior_normal;
    const int j0 = first_solution_column(s, k), levels = k <= s.n_discrete ? s.effect_levels[k] : 1;
    for (int j = j0; j < j0 + levels; ++j) base.b[j - 1][j - 1] = prior ? 1.0 / s.effect_variance[k] : 0.0;
  }
  // The free group: the one with most arrays (the first of those with as many).
  std::array<int, MAX_RESIDUAL_GROUPS + 1> arrays{};
  for (int a = 1; a <= s.n_arrays; ++a) ++arrays[s.residual_group(a)];
  int g = 1;
  for (int h = 2; h <= s.n_residual_groups; ++h)
    if (arrays[h] > arrays[g]) g = h;
  base.df = residual_df(arrays[g], s.residual_prior[g]);
  // An array's row of the design: its parameters and values.
  struct Row {
    int n = 0;
    std::array<int, MAX_EFFECTS> column;
    std::array<double, MAX_EFFECTS> x;
  };
  const auto row_of = [&](int a) {
    Row row;
    for (int k = 1; k <= s.n_discrete; ++k)
      if (const int code = s.level_code(a, k); code != 0) {
        row.column[row.n] = code - 1;
        row.x[row.n++] = 1.0;
      }
    for (int c = 1; c <= s.n_continuous; ++c)
      if (const double x = s.covariate(a, c); x != 0.0) {
        row.column[row.n] = s.n_levels_total + c - 1;
        row.x[row.n++] = x;
      }
    return row;
  };
  for (int a = 1; a <= s.n_arrays; ++a) {
    if (s.residual_group(a) != g) continue;
    const Row row = row_of(a);
    for (int i = 0; i < row.n; ++i)
      for (int j = 0; j < row.n; ++j) base.a[row.column[i]][row.column[j]] += row.x[i] * row.x[j];
  }
  std::array<TailQuantity, MAX_RESULT_COLUMNS> quantities;
  std::array<int, MAX_RESULT_COLUMNS> column_of;
  std::array<bool, MAX_RESULT_COLUMNS> ratio;
  int n = 0;
  const double log2_bound = std::log2(s.ratio_lower_bound);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const ResultColumn& column = columns[c];
    if (!column.is_effect_column()) continue;
    const double unit = column.kind == ColumnKind::covariate ? 2.0 * s.cov_sd_out[column.covariate_rank] : 1.0;
    ratio[n] = column.kind != ColumnKind::single_level;
    quantities[n] = {column.solution_a - 1, column.kind == ColumnKind::level_pair ? column.solution_b - 1 : -1,
                     ratio[n] && log2_bound > 0.0 ? log2_bound / unit : 0.0};
    column_of[n++] = static_cast<int>(c) + 1;
  }
  if (n == 0) return;
  JointVariance m;
  std::array<QuantityTails, MAX_RESULT_COLUMNS> tails;
  for (int probe = first; probe <= last; ++probe) {
    m = base;
    for (int i = 0; i < p; ++i) m.c[i] = m.d[i] = 0.0;
    m.ss = residual_prior_ss(s.residual_prior[g]);
    for (int a = 1; a <= s.n_arrays; ++a) {
      const double r = s.expr.at(probe, a) - s.array_effect[a];
      const Row row = row_of(a);
      const int h = s.residual_group(a);
      if (h == g) {
        m.ss += r * r;
        for (int i = 0; i < row.n; ++i) m.c[row.column[i]] += row.x[i] * r;
        continue;
      }
      const double w = 1.0 / s.residual_variance.at(probe, h);
      for (int i = 0; i < row.n; ++i) {
        m.d[row.column[i]] += w * row.x[i] * r;
        for (int j = 0; j < row.n; ++j) m.b[row.column[i]][row.column[j]] += w * row.x[i] * row.x[j];
      }
    }
    m.current_log_variance = std::log(s.residual_variance.at(probe, g));
    joint_tails(m, quantities.data(), n, tails.data());
    for (int i = 0; i < n; ++i) {
      s.tail_below_sum.at(probe, column_of[i]) += weight * tails[i].below;
      s.tail_above_sum.at(probe, column_of[i]) += weight * tails[i].above;
      if (ratio[i]) s.beyond_ratio_sum.at(probe, column_of[i]) += weight * tails[i].beyond;
    }
  }
}

}  // namespace

void accumulate_conditional_tails(AnalysisState& s, const std::vector<ResultColumn>& columns, int first, int last) {
  const double weight = tail_weight(s);
  if (weight == 0.0) return;
  // Beside the mean one effect is integrated out with it either way, and more cheaply so effect by effect.
  const bool probe_mean = has_probe_mean(s);
  if (s.n_effects - (probe_mean ? 1 : 0) >= 2 && s.n_solution_columns <= max_joint_parameters)
    return accumulate_joint(s, columns, first, last, weight);
  FreeVariance e;
  std::array<QuantityTails, MAX_RESULT_COLUMNS> tails;
  // The mean's own columns come with the first effect beside it.
  const bool mean_hosted = probe_mean && s.n_effects >= 2;
  for (int k = mean_hosted ? 2 : 1; k <= s.n_effects; ++k) {
    const EffectQuantities q = quantities_of(s, columns, k, mean_hosted && k == 2);
    if (q.n == 0) continue;
    const bool discrete = k <= s.n_discrete;
    const int j0 = first_solution_column(s, k), c = k - s.n_discrete;
    const double prior_precision = discrete || s.continuous_prior_normal ? 1.0 / s.effect_variance[k] : 0.0;
    const int g = free_group(s, k);
    int group_arrays = 0;
    for (int a = 1; a <= s.n_arrays; ++a) group_arrays += s.residual_group(a) == g;
    e.levels = discrete ? s.effect_levels[k] : 1;
    e.with_mean = probe_mean && k != 1;
    e.df = residual_df(group_arrays, s.residual_prior[g]);
    for (int p = first; p <= last; ++p) {
      for (int l = 0; l < e.levels; ++l) {
        e.a[l] = 0.0;
        e.b[l] = prior_precision;
        e.c[l] = 0.0;
        e.d[l] = 0.0;
        e.tie_a[l] = 0.0;
        e.tie_b[l] = 0.0;
      }
      e.mean_a = 0.0;
      e.mean_b = e.with_mean ? 1.0 / s.effect_variance[1] : 0.0;
      e.mean_c = 0.0;
      e.mean_d = 0.0;
      e.ss = residual_prior_ss(s.residual_prior[g]);
      for (int a = 1; a <= s.n_arrays; ++a) {
        // The residual leaves the effect out, and the mean where it is integrated out too.
        const double r = residual_without(s, p, a, k) + (e.with_mean ? s.solution.at(p, s.level_code(a, 1)) : 0.0);
        const int l = discrete ? s.level_code(a, k) - j0 : 0;
        const double x = discrete ? (l >= 0 ? 1.0 : 0.0) : s.covariate(a, c);
        const int h = s.residual_group(a);
        const double w = h == g ? 1.0 : 1.0 / s.residual_variance.at(p, h);
        if (h == g) {
          e.ss += r * r;
          e.mean_a += 1.0;
          e.mean_c += r;
        } else {
          e.mean_b += w;
          e.mean_d += w * r;
        }
        if (x == 0.0) continue;
        if (h == g) {
          e.a[l] += x * x;
          e.c[l] += x * r;
          e.tie_a[l] += x;
        } else {
          e.b[l] += w * x * x;
          e.d[l] += w * x * r;
          e.tie_b[l] += w * x;
        }
      }
      e.current_log_variance = std::log(s.residual_variance.at(p, g));
      integrated_tails(e, q.quantity.data(), q.n, tails.data());
      for (int i = 0; i < q.n; ++i) {
        const int m = q.column[i];
        s.tail_below_sum.at(p, m) += weight * tails[i].below;
        s.tail_above_sum.at(p, m) += weight * tails[i].above;
        if (q.ratio[i]) s.beyond_ratio_sum.at(p, m) += weight * tails[i].beyond;
      }
    }
  }
}

}  // namespace velix
