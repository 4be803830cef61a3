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

// A discrete effect of `levels` levels on `probes` probes, whose smallest
// level holds `smallest_level_arrays` arrays: held at scale 4 / that count,
// with degrees of freedom 1000 x probes x levels, so that the component
// cannot collapse towards 0 and shrink every difference with it. On 8 to 80
// arrays this scale leaves the differences at 0.89 to 0.98 of their size; a
// larger one lets all of an effect's differences drift together in the
// chain and slows the probe mean's component (docs/validation.md, section 9).
Prior default_effect_prior(int probes, int levels, int smallest_level_arrays);

// A covariate under a normal prior on `probes` probes: held at 0.5 by
// 1000 x probes degrees of freedom.
Prior default_covariate_prior(int probes);

// Whether covariates get flat priors when no --prior names one of them.
inline constexpr bool covariates_flat_by_default = true;

}  // namespace velix
