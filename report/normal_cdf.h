// The standard normal distribution function in double precision: the
// rational approximation 5666 of Hart et al. (1968) for |z| < 7.071 and a
// continued fraction beyond it; exact 0 and 1 beyond |z| = 37. The tails
// hold about 1e-14 relative accuracy below the cut-off and 1e-8 beyond it.
#pragma once

namespace velix {

// p = lower tail Phi(z), q = upper tail 1 - Phi(z), pdf = phi(z). For z >= 0
// the upper tail is computed first and p = 1 - q, so p reaches 1.0 exactly
// once the tail drops below double resolution (z above about 8.29).
void NORMP(const double& z, double& p, double& q, double& pdf);

// Phi(x), the p of NORMP.
double NORMALCDF(const double& x);

// The posterior probability that a quantity lies on the other side of zero
// from its mean: 1 - Phi(|mean| / sd). With sd = 0 a non-zero mean gives 0
// and a zero mean 0.5.
double posterior_probability(double mean, double sd);

// The same probability in full double precision, from the complementary error
// function: it stays above 0 as long as it is representable (the tables and
// the report use it; the result files keep the one above).
double posterior_tail_probability(double mean, double sd);

}  // namespace velix
