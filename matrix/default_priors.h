// The priors `velix run` gives a variance component unless told otherwise.
// These numbers are the one place that sets them.
#pragma once

namespace velix {

struct Prior {
  double scale = 0.0;  // the prior value of the variance component
  double df = 0.0;     // its degrees of freedom
};

// The probe mean on `probes` probes: held at scale 100 (a standard deviation
// of 10 on the log2 scale, wider than any probe mean lies from 0) by 1000 x
// probes degrees of freedom, so that it shrinks no probe mean and its
// component, which no result depends on, cannot mix slowly and warn
// (docs/validation.md, section 15).
Prior default_mean_prior(int probes);

// A discrete effect of `levels` levels on `probes` probes and `arrays`
// arrays: held at scale 8 x levels / arrays (8 over the mean arrays per
// level, whatever the split of the arrays between the levels), with degrees
// of freedom 1000 x probes x levels, so that the component cannot collapse
// towards 0 and shrink every difference with it. The scale falls with the
// arrays per level because all of an effect's differences drift together in
// the chain the more, the wider it is against a difference's own spread; on
// two groups of 40 and 39 arrays it leaves the differences at 0.975 of their
// least-squares size (docs/validation.md, sections 9 and 14).
Prior default_effect_prior(int probes, int levels, int arrays);

// A covariate under a normal prior on `probes` probes: held at 0.5 by
// 1000 x probes degrees of freedom.
Prior default_covariate_prior(int probes);

// Whether covariates get flat priors when no --prior names one of them.
inline constexpr bool covariates_flat_by_default = true;

}  // namespace velix
