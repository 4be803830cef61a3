// A variance component held by its prior: a df so large that the data of
// probes x levels values move it by little from its prior scale (the prior
// carries df / (df + probes x levels) of it: docs/validation.md, section 13).
#pragma once

#include "core/analysis_state.h"

namespace velix {

inline constexpr double HELD_DF = 1000.0;       // a prior df from which a component is meant to be held
inline constexpr double HELD_DF_FACTOR = 10.0;  // ... and the times probes x levels it must reach to hold

// The probes x levels values that the component of `effect` is drawn from.
inline double component_values(const AnalysisState& s, int effect) {
  return static_cast<double>(s.n_probes) * s.effect_levels[effect];  // a covariate has one level
}

// Whether the component of `effect` is held: its prior df at least HELD_DF
// and at least HELD_DF_FACTOR x probes x levels.
inline bool component_is_held(const AnalysisState& s, int effect) {
  const double df = s.prior_df[effect];
  return df >= HELD_DF && df >= HELD_DF_FACTOR * component_values(s, effect);
}

}  // namespace velix
