// Counts of arrays in the design as read: per level of a discrete effect, per
// residual group, and crossed between two discrete effects, for the design
// checks and the printout of the design.
#pragma once

#include <vector>

#include "core/analysis_state.h"

namespace velix {

// The level code (1 to the effect's levels) of discrete effect d on array a
// as the model file gives it; 0 where the effect does not apply.
int level_of(const AnalysisState& state, int array, int d);

// [level]: arrays at each level of discrete effect d; entry 0 counts the
// arrays where the effect does not apply.
std::vector<int> arrays_per_level(const AnalysisState& state, int d);

// [group]: arrays in each residual group (entry 0 unused).
std::vector<int> arrays_per_group(const AnalysisState& state);

// table[l1][l2]: arrays at level l1 of effect d1 and level l2 of effect d2
// (entries 0 unused: arrays where either effect does not apply are left out).
using CrossTable = std::vector<std::vector<int>>;
CrossTable cross_table(const AnalysisState& state, int d1, int d2);

// How two discrete effects of several levels each share their arrays.
struct Confounding {
  enum Kind { none, partly, fully } kind = none;
  // A level of effect `inner` all of whose arrays lie within level
  // `outer_level` of effect `outer` (the first one found; for `fully`, one of
  // the effect whose every level lies so).
  int inner = 0, inner_level = 0, outer = 0, outer_level = 0;
};
Confounding confounding(const AnalysisState& state, int d1, int d2);

// Every pair d1 < d2 of discrete effects of two or more levels each that is
// confounded, in order.
struct ConfoundedPair {
  int d1, d2;
  Confounding how;
};
std::vector<ConfoundedPair> confounded_pairs(const AnalysisState& state);

}  // namespace velix
