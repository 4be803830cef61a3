/*
 * Draws the unknowns of the mixed model in turn from their full conditionals and runs the chain
 * that repeats those draws. The draws communicate only through the AnalysisState: each one
 * recomputes its residuals from the values now in it, so a later step sees what an earlier step of
 * the same iteration drew. Arrays, probes, effects, groups and solution columns are all numbered
 * from 1. The chain loop calls a ChainSampler for the draws, writes the trace between its two
 * halves, and accumulates only after the burn-in.
 */
#include "sampler/gibbs_sampler.h"

#include <cmath>

#include "sampler/variance_draws.h"
#include "sampler/variates.h"

namespace velix {
namespace {

// Which terms a residual leaves out, besides the error.
struct LeaveOut {
  bool array_effect = false;
  int discrete = 0;    // effect number, 0 for none
  int continuous = 0;  // covariate number, 0 for none
};

// y minus the present terms, one at a time in the order of the model
// equation: the array effect, the discrete terms, the continuous terms.
double residual(const AnalysisState& s, int p, int a, LeaveOut out) {
  double r = s.expr.at(p, a);
  if (!out.array_effect) r -= s.array_effect[a];
  for (int k = 1; k <= s.n_discrete; ++k) {
    const int code = s.level_code(a, k);
    // Code 0 marks an array without a level of this effect; any other code is itself the solution
    // column.
    if (k != out.discrete && code != 0) r -= s.solution.at(p, code);
  }
  for (int c = 1; c <= s.n_continuous; ++c) {
    const double x = s.covariate(a, c);
    if (c != out.continuous && x != 0.0) r -= s.solution.at(p, s.n_levels_total + c) * x;
  }
  return r;
}

double weight(const AnalysisState& s, int p, int a) { return 1.0 / s.residual_variance.at(p, s.residual_group(a)); }

}  // namespace

void PlainSampler::draw_array_effects(AnalysisState& s) {
  if (s.array_effect_mode == ArrayEffectMode::off) return;
  const bool equal = s.array_effect_mode == ArrayEffectMode::equal;
  // Sized on the first call and cleared on each later one, without allocating.
  std::vector<double>& R = residual_sums_;
  std::vector<double>& P = weight_sums_;  // with equal weights: the residual variances' sums
  // Slot 0 stays unused, since arrays count from 1.
  R.assign(static_cast<std::size_t>(s.n_arrays) + 1, 0.0);
  P.assign(static_cast<std::size_t>(s.n_arrays) + 1, 0.0);
  for (int p = 1; p <= s.n_probes; ++p)
    for (int a = 1; a <= s.n_arrays; ++a) {
      const double w = equal ? 1.0 : weight(s, p, a);
      // With residuals 2 and 6 and variances 1 and 4, the weighted sums are R = 2 + 1.5 = 3.5 and
      // P = 1 + 0.25 = 1.25; with equal weights R = 8 and P = 5.
      R[a] += w * residual(s, p, a, {.array_effect = true});
      P[a] += equal ? s.residual_variance.at(p, s.residual_group(a)) : w;
    }
  for (int a = 1; a <= s.n_arrays; ++a)
    s.array_effect[a] =
        equal ? equal_weight_draw(R[a], P[a], s.n_probes, XNOR(source_)) : normal_draw(R[a], P[a], XNOR(source_));
}

void PlainSampler::draw_discrete_effect(AnalysisState& s, int k) {
  const int j0 = first_solution_column(s, k), j1 = j0 + s.effect_levels[k] - 1;
  for (int p = 1; p <= s.n_probes; ++p)
    for (int j = j0; j <= j1; ++j) {
      // The solution cells serve as accumulators until the draw overwrites them. That works
      // because the residuals below leave effect k out and so never read a half-built sum. A level
      // without arrays keeps the sum 0 and the prior precision alone.
      s.solution.at(p, j) = 0.0;
      s.precision_sum.at(p, j) = 1.0 / s.effect_variance[k];
    }
  for (int p = 1; p <= s.n_probes; ++p)
    for (int a = 1; a <= s.n_arrays; ++a) {
      const int j = s.level_code(a, k);
      if (j == 0) continue;
      const double w = weight(s, p, a);
      s.solution.at(p, j) += w * residual(s, p, a, {.discrete = k});
      s.precision_sum.at(p, j) += w;
    }
  for (int p = 1; p <= s.n_probes; ++p)
    for (int j = j0; j <= j1; ++j)
      s.solution.at(p, j) = normal_draw(s.solution.at(p, j), s.precision_sum.at(p, j), XNOR(source_));
}

void PlainSampler::draw_continuous_effect(AnalysisState& s, int c) {
  // Covariates follow the discrete effects in the numbering: with 2 discrete effects, covariate 1
  // is effect 3.
  const int k = s.n_discrete + c, j = first_solution_column(s, k);
  // Without the normal prior the precision starts at 0 and comes from the arrays with nonzero x
  // alone.
  const double prior_precision = s.continuous_prior_normal ? 1.0 / s.effect_variance[k] : 0.0;
  for (int p = 1; p <= s.n_probes; ++p) {
    s.solution.at(p, j) = 0.0;
    s.precision_sum.at(p, j) = prior_precision;
  }
  for (int p = 1; p <= s.n_probes; ++p)
    for (int a = 1; a <= s.n_arrays; ++a) {
      const double x = s.covariate(a, c);
      if (x == 0.0) continue;
      const double w = weight(s, p, a);
      // For variance 4, x = 2 and residual 3 this adds 0.25 * 2 * 3 = 1.5, and the precision grows
      // by 0.25 * 4 = 1.
      s.solution.at(p, j) += w * x * residual(s, p, a, {.continuous = c});
      s.precision_sum.at(p, j) += w * x * x;
    }
  for (int p = 1; p <= s.n_probes; ++p)
    s.solution.at(p, j) = normal_draw(s.solution.at(p, j), s.precision_sum.at(p, j), XNOR(source_));
}

void PlainSampler::draw_variance_components(AnalysisState& s) {
  for (int k = 1; k <= n_variance_components(s); ++k) {
    const int j0 = first_solution_column(s, k);
    // One variance per effect, shared by all probes, hence the sum of squares over every level and
    // probe.
    double ss = 0.0;
    for (int j = j0; j < j0 + s.effect_levels[k]; ++j)
      for (int p = 1; p <= s.n_probes; ++p) ss += s.solution.at(p, j) * s.solution.at(p, j);
    const ChinArguments arguments = component_arguments(s, k, ss);
    check_component_draw(arguments, k);
    s.effect_variance[k] = CHIN(source_, arguments.scale, arguments.df);
  }
}

void PlainSampler::draw_effects(AnalysisState& s) {
  draw_array_effects(s);
  for (int k = 1; k <= s.n_discrete; ++k) draw_discrete_effect(s, k);
  for (int c = 1; c <= s.n_continuous; ++c) draw_continuous_effect(s, c);
  draw_variance_components(s);
}

void PlainSampler::draw_residual_variances(AnalysisState& s) {
  for (int g = 1; g <= s.n_residual_groups; ++g) {
    int arrays = 0;
    for (int a = 1; a <= s.n_arrays; ++a) arrays += s.residual_group(a) == g;
    const ResidualPrior& prior = s.residual_prior[g];
    // Neither value depends on the probe, so both are computed once per group.
    const double df = residual_df(arrays, prior), prior_ss = residual_prior_ss(prior);
    for (int p = 1; p <= s.n_probes; ++p) {
      double sse = 0.0;
      for (int a = 1; a <= s.n_arrays; ++a) {
        if (s.residual_group(a) != g) continue;
        // Nothing is left out here, so r is the current error term itself.
        const double r = residual(s, p, a, {});
        sse += r * r;
      }
      const ChinArguments arguments = residual_arguments(sse, prior_ss, df);
      check_residual_draw(arguments, p, g);
      s.residual_variance.at(p, g) = CHIN(source_, arguments.scale, arguments.df);
    }
  }
}

void PlainSampler::accumulate(AnalysisState& s, const std::vector<ResultColumn>& columns) {
  accumulate_posterior(s, columns);
}

ChainProgress iteration_lines(std::FILE* screen) {
  // The callable keeps the pointer, so the stream must stay open as long as the callable is used.
  return [screen](int iteration, int) { std::fprintf(screen, " Iteration %12d\n", iteration); };
}

void run_chain(AnalysisState& s, const std::vector<ResultColumn>& columns, ChainSampler& sampler, VarianceTrace& trace,
               std::FILE* screen, const std::function<void()>& at_last_iteration) {
  run_chain(s, columns, sampler, trace, iteration_lines(screen), at_last_iteration);
}

void run_chain(AnalysisState& s, const std::vector<ResultColumn>& columns, ChainSampler& sampler, VarianceTrace& trace,
               const ChainProgress& progress, const std::function<void()>& at_last_iteration, ChainLength* length) {
  int last = s.burn_in + s.n_sampling;
  for (int iteration = 1; iteration <= last; ++iteration) {
    progress(iteration, last);
    sampler.draw_effects(s);
    // At this point the state holds this iteration's effects and the previous iteration's residual
    // variances.
    trace.write_variance_trace(s);
    sampler.draw_residual_variances(s);
    if (iteration > s.burn_in) {
      sampler.accumulate(s, columns);
      // Asked after accumulating, so the posterior sums already include this iteration.
      if (length && iteration < last && length->sampling_ends(s, iteration - s.burn_in)) {
        last = iteration;
        s.n_sampling = last - s.burn_in;
      }
    } else if (length && iteration < s.burn_in && length->burn_in_ends(s, iteration)) {
      // The planned sampling length is kept: with burn-in 100, sampling 400 and an end at
      // iteration 60, last falls from 500 to 460 and sampling starts at 61.
      last -= s.burn_in - iteration;
      s.burn_in = iteration;
      trace.end_burn_in(iteration);
    }
    // Tested after last may have been shortened, so a chain that ends early still makes this call,
    // exactly once.
    if (iteration == last) at_last_iteration();
  }
}

}  // namespace velix
