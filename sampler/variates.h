// Random variates of the sampler, each from the uniform stream, and the
// pieces of their formulas that the fast sampler evaluates in its own order:
// every sampler takes them from here, so that both give the same bits.
#pragma once

#include <cmath>
#include <string>

namespace velix {

// t - n(t) / d(t) of the rational approximation 26.2.23 of Abramowitz and
// Stegun, for a double or a vector of doubles (written through `out`, so
// that a vector is never passed by value). The coefficients are
// single-precision constants widened to double.
template <class T>
[[gnu::always_inline]] inline void normal_tail_deviate(const T& t, T& out) {
  constexpr double c0 = static_cast<double>(2.515517f), c1 = static_cast<double>(0.802853f),
                   c2 = static_cast<double>(0.010328f);
  constexpr double d1 = static_cast<double>(1.432788f), d2 = static_cast<double>(0.189269f),
                   d3 = static_cast<double>(0.001308f);
  const T n = c0 + c1 * t + c2 * (t * t);
  const T d = 1.0 + d1 * t + d2 * (t * t) + d3 * (t * t * t);
  out = t - n / d;
}

// Standard normal deviate by inversion of one uniform with that
// approximation (absolute error < 4.5e-4). u = 0.5 gives 0; just below 0.5
// the approximation gives about +8e-8.
inline double normal_from_uniform(double u) {
  if (u == 0.5) return 0.0;
  const double v = u < 0.5 ? u : 1.0 - u;
  const double t = std::sqrt(std::log(1.0 / (v * v)));
  double r;
  normal_tail_deviate(t, r);
  return u < 0.5 ? -r : r;
}

template <class Source>
double XNOR(Source& source) {
  return normal_from_uniform(source.next());
}

// An effect's draw from its full conditional: the weighted residual sum over
// the precision, plus the normal deviate z times the standard deviation.
inline double normal_draw(double sum, double precision, double z) {
  return sum / precision + z * std::sqrt(1.0 / precision);
}

// log density of the scaled inverse chi-square (scale a, df b) at x, up to a constant.
inline double chin_log_density(double a, double b, double x) {
  return -((b + 2.0) / 2.0) * std::log(x) - (a * b / 2.0) / x;
}

// True when CHIN can draw with this scale and df: both positive and finite.
inline bool chin_arguments_valid(double scale, double df) {
  return scale > 0.0 && df > 0.0 && std::isfinite(scale) && std::isfinite(df);
}

// CHIN's window (a - w, a + w) for scale a and df b: w from a and sqrt(b).
inline double chin_half_width(double a, double sqrt_b) { return 14.0 * a / sqrt_b; }
// The candidate that the first uniform u of a try gives in that window.
inline double chin_candidate(double a, double w, double u) { return a - w + 2.0 * w * u; }

// Scaled inverse chi-square draw (density ~ x^-(b+2)/2 exp(-a b / 2x)) by
// rejection under a flat envelope on the window (a - w, a + w), w = 14 a /
// sqrt(b), centred on the scale a. A candidate not above 0 costs one uniform,
// any other two. Values beyond a + w are never produced (the far right tail
// is cut off). REQUIRES: chin_arguments_valid(a, b); the caller checks it.
template <class Source>
double CHIN(Source& source, double a, double b) {
  const double w = chin_half_width(a, std::sqrt(b));
  const double mode = a * b / (b + 2.0);
  const double log_max = chin_log_density(a, b, mode);
  for (;;) {
    const double x = chin_candidate(a, w, source.next());
    if (!(x > 0.0)) continue;
    const double r = std::exp(chin_log_density(a, b, x) - log_max);
    if (source.next() < r) return x;
  }
}

}  // namespace velix
