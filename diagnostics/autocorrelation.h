// Autocorrelations of a series and the integrated autocorrelation time that
// Geyer's initial monotone sequence estimator takes from them.
#pragma once

#include <span>
#include <vector>

namespace velix {

// rho[0..n-1] of the centred series, each lag's sum divided by n and by the
// lag-0 sum (so rho[0] = 1); computed by a fast Fourier transform in O(n log n).
// All zeros when the series is constant.
std::vector<double> autocorrelations(std::span<const double> series);

// tau = -1 + 2 sum_k Gamma_k with Gamma_k = rho[2k] + rho[2k+1], summed while
// positive and made non-increasing: n / tau is the effective sample size.
// Never below 1/log10(n) (the cap on antithetic chains) nor above n.
double integrated_autocorrelation_time(std::span<const double> rho);

// n / tau for the series (n for a constant series).
double effective_sample_size(std::span<const double> series);

}  // namespace velix
