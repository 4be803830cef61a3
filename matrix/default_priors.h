// The priors `velix run` gives a variance component unless told otherwise.
// These numbers are the one place that sets them.
#pragma once

namespace velix {

struct Prior {
  double scale = 0.0;  // the prior value of the variance component
  double df = 0.0;     // its degrees of freedom
};

// The probe mean: left to the data, which thousands of probes pin down.
Prior default_mean_prior();

// A discrete effect of `levels` levels, or a covariate (one level), on
// `probes` probes: held at its scale, with degrees of freedom far above
// probes x levels, so that the component cannot collapse towards 0 and
// shrink every difference with it.
Prior default_effect_prior(int probes, int levels);

// Whether covariates get flat priors when no --prior names one of them.
inline constexpr bool covariates_flat_by_default = true;

}  // namespace velix
