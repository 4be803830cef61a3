// The collapse of a variance component, seen from the run itself: the chain's
// level differences of an effect against their least-squares values. A
// component that has gone to almost nothing shrinks every difference towards
// zero while its trace looks calm.
#pragma once

#include <vector>

#include "core/analysis_state.h"
#include "core/result_columns.h"
#include "diagnostics/least_squares.h"

namespace velix {

// Below this median shrinkage an effect has collapsed.
inline constexpr double collapse_threshold = 0.5;
// A probe is judged when one of its least-squares differences is this many
// standard errors from zero: the collapse hurts the differences that the
// data show, and a noise-sized difference says little about the shrinkage.
inline constexpr double standing_out_z = 3;
// Fewer judged probes than this give no figure.
inline constexpr int minimum_judged_probes = 10;

struct ShrinkageFigure {
  double median;  // NaN when fewer than minimum_judged_probes probes were judged
  int probes;     // the probes judged
};

// The median, over the probes whose differences stand out, of the slope of
// the posterior mean level differences of discrete effect k on their
// least-squares values (through the origin, over the estimable pairs among
// `columns`). With no residual degrees of freedom every probe is judged.
ShrinkageFigure median_shrinkage(const AnalysisState& state, const std::vector<ResultColumn>& columns,
                                 const LeastSquaresFit& fit, int k);

// A "collapse" warning for every discrete effect of several levels, with its
// level differences among the result columns, whose median shrinkage is below
// collapse_threshold. Reads the posterior sums of a finished chain.
void check_shrinkage(AnalysisState& state, const std::vector<ResultColumn>& columns);

}  // namespace velix
