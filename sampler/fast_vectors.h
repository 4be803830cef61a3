// Four doubles as one value, for the fast sampler's loops over probes. Each
// lane does what the plain sampler does for one probe, operation for
// operation (no contraction, no reassociation), so the lanes' results are its
// results bit for bit.
//
// The helpers are always inlined, also without optimization: a vector
// passed between the AVX2 and the baseline clone of a kernel would not agree
// on the calling convention, which is what -Wpsabi warns of. The warning is
// off for the rest of any file that includes this one: GCC gives it where
// the file ends, so it cannot be switched back on after these definitions.
#pragma once

#include <cmath>
#include <cstring>

#pragma GCC diagnostic ignored "-Wpsabi"

// The hot loops are compiled twice on x86-64, for AVX2 and for the
// baseline, and the loader picks the one the processor runs; both give the
// same bits. Elsewhere they are compiled once.
#if defined(__x86_64__) && defined(__GNUC__)
#define VELIX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELIX_VECTOR_CLONES
#endif

namespace velix::vec {

typedef double vd __attribute__((vector_size(32)));
inline constexpr int lanes = 4;

[[gnu::always_inline]] inline vd load(const double* p) {
  vd v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void store(double* p, const vd& v) { std::memcpy(p, &v, sizeof v); }
[[gnu::always_inline]] inline vd splat(double x) { return vd{x, x, x, x}; }

// Two vectors of residuals minus one model term read at col and col + lanes:
// the solution itself for a level (x == 0), solution * x for a covariate.
[[gnu::always_inline]] inline void subtract_term(vd& r0, vd& r1, const double* col, double x) {
  if (x == 0.0) {
    r0 = r0 - load(col);
    r1 = r1 - load(col + lanes);
  } else {
    const vd tx = splat(x);
    r0 = r0 - load(col) * tx;
    r1 = r1 - load(col + lanes) * tx;
  }
}

// normal_from_uniform (variates.h) for u[0, count), count a multiple of
// lanes, into z, with `work` as scratch: the same operations in the same
// order, with the selections made lane by lane rather than by branches
// (which the random u would mispredict half the time). Only the logarithm
// and the square root stay scalar.
[[gnu::always_inline]] inline void normal_deviates(const double* u, double* z, double* work, int count) {
  constexpr double c0 = static_cast<double>(2.515517f), c1 = static_cast<double>(0.802853f),
                   c2 = static_cast<double>(0.010328f);
  constexpr double d1 = static_cast<double>(1.432788f), d2 = static_cast<double>(0.189269f),
                   d3 = static_cast<double>(0.001308f);
  const vd half = splat(0.5), one = splat(1.0);
  for (int i = 0; i < count; i += lanes) {
    const vd uu = load(u + i);
    const vd v = uu < half ? uu : one - uu;
    store(work + i, one / (v * v));
  }
  for (int i = 0; i < count; ++i) work[i] = std::sqrt(std::log(work[i]));
  for (int i = 0; i < count; i += lanes) {
    const vd uu = load(u + i);
    const vd t = load(work + i);
    const vd n = splat(c0) + splat(c1) * t + splat(c2) * (t * t);
    const vd d = one + splat(d1) * t + splat(d2) * (t * t) + splat(d3) * (t * t * t);
    const vd r = t - n / d;
    const vd signed_r = uu < half ? -r : r;
    store(z + i, uu == half ? splat(0.0) : signed_r);
  }
}

}  // namespace velix::vec
