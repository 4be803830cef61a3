// What the fast sampler's passes need to know of the model, taken from the
// analysis state once: the terms of every array's equation in the order a
// residual subtracts them, each effect's steps over the arrays it is present
// on, and the sizes of the blocks and tasks the passes are cut into.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "core/analysis_state.h"

namespace velix::fast {

// Probes per block: one probe per vector lane, 16 vectors a row; a block's
// rows (its residuals on every array, solutions, weights) stay in the
// second-level cache while all its effects are drawn.
inline constexpr int block = 64;
inline constexpr int blocks_per_task = 8;         // of the effects pass; each task reads its own share of the stream
inline constexpr int probes_per_task = 1024;      // of the lighter passes
inline constexpr int tail_probes_per_task = 256;  // of the conditional tails (sampler/conditional_tails.h)
inline constexpr int arrays_per_task = 2;         // of the array effects' sums
// A task of a light pass holds about 50 microseconds of work at least, so
// that a small problem does not wake every thread for a few microseconds
// each: on a busy machine waking a sleeping thread can take longer.
inline constexpr double min_task_ns = 50000.0;
// Probes per task of a light pass that takes about `ns_per_probe` a probe.
inline int light_task_probes(double ns_per_probe) {
  const int least = static_cast<int>(min_task_ns / ns_per_probe) + 1;
  return least > probes_per_task ? least : probes_per_task;
}

// One term of the model equation on one array, in the order a residual
// subtracts them: levels in effect order, then covariates in their order.
struct Term {
  int column;  // solution column, 1-based
  int effect;  // effect number: a residual that leaves this effect out skips it
  double x;    // covariate value; 0 for a level
};

struct Layout {
  int n_probes = 0, n_arrays = 0, n_discrete = 0, n_continuous = 0, n_columns = 0, n_groups = 0;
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
  // Per group: the residual draws' df, its root, and the prior's sum of squares.
  std::array<double, MAX_RESIDUAL_GROUPS + 1> group_df{}, group_sqrt_df{}, group_prior_ss{};
  ArrayEffectMode array_effect = ArrayEffectMode::weighted;
  int max_levels = 1;

  int n_effects() const { return n_discrete + n_continuous; }
  // Residual draws of one iteration: groups in order, probes in order within a group.
  std::size_t draws() const { return static_cast<std::size_t>(n_groups) * static_cast<std::size_t>(n_probes); }
  int group_of_draw(std::size_t d) const { return static_cast<int>(d / static_cast<std::size_t>(n_probes)) + 1; }
  int probe_of_draw(std::size_t d) const { return static_cast<int>(d % static_cast<std::size_t>(n_probes)) + 1; }
};

Layout make_layout(const AnalysisState& state);

}  // namespace velix::fast
