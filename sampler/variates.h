// Random variates of the sampler, each from the uniform stream.
#pragma once

#include <cmath>
#include <string>

namespace velix {

// Standard normal deviate by inversion of one uniform with the rational
// approximation 26.2.23 of Abramowitz and Stegun (absolute error < 4.5e-4).
// The coefficients are single-precision constants widened to double. u = 0.5
// gives 0; just below 0.5 the approximation gives about +8e-8.
inline double normal_from_uniform(double u) {
  constexpr double c0 = static_cast<double>(2.515517f), c1 = static_cast<double>(0.802853f),
                   c2 = static_cast<double>(0.010328f);
  constexpr double d1 = static_cast<double>(1.432788f), d2 = static_cast<double>(0.189269f),
                   d3 = static_cast<double>(0.001308f);
  if (u == 0.5) return 0.0;
  const double v = u < 0.5 ? u : 1.0 - u;
  const double t = std::sqrt(std::log(1.0 / (v * v)));
  const double n = c0 + c1 * t + c2 * (t * t);
  const double d = 1.0 + d1 * t + d2 * (t * t) + d3 * (t * t * t);
  return u < 0.5 ? -(t - n / d) : t - n / d;
}

template <class Source>
double XNOR(Source& source) {
  return normal_from_uniform(source.next());
}

// log density of the scaled inverse chi-square (scale a, df b) at x, up to a constant.
inline double chin_log_density(double a, double b, double x) {
  return -((b + 2.0) / 2.0) * std::log(x) - (a * b / 2.0) / x;
}

// True when CHIN can draw with this scale and df: both positive and finite.
inline bool chin_arguments_valid(double scale, double df) {
  return scale > 0.0 && df > 0.0 && std::isfinite(scale) && std::isfinite(df);
}

// Scaled inverse chi-square draw (density ~ x^-(b+2)/2 exp(-a b / 2x)) by
// rejection under a flat envelope on the window (a - w, a + w), w = 14 a /
// sqrt(b), centred on the scale a. A candidate not above 0 costs one uniform,
// any other two. Values beyond a + w are never produced (the far right tail
// is cut off). REQUIRES: chin_arguments_valid(a, b); the caller checks it.
template <class Source>
double CHIN(Source& source, double a, double b) {
  const double w = 14.0 * a / std::sqrt(b);
  const double mode = a * b / (b + 2.0);
  const double log_max = chin_log_density(a, b, mode);
  for (;;) {
    const double x = a - w + 2.0 * w * source.next();
    if (!(x > 0.0)) continue;
    const double r = std::exp(chin_log_density(a, b, x) - log_max);
    if (source.next() < r) return x;
  }
}

}  // namespace velix
