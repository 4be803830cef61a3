// Four doubles as one value, for the fast sampler's loops over probes. Each
// lane does what the plain sampler does for one probe, operation for
// operation (no contraction, no reassociation), so the lanes' results are its
// results bit for bit.
//
// No helper takes or returns a vector by value: inside the AVX2 clone of a
// kernel such a call would cross from one calling convention to another,
// which clang refuses to compile even where the call is inlined. Loads write
// through a reference, stores read through one, and a scalar in an
// expression with a vector stands for the vector of four copies of it.
#pragma once

#include <cmath>
#include <cstring>

#include "sampler/variates.h"

// With VELIX_WITH_VECTOR_CLONES (the build's VELIX_VECTOR_CLONES option,
// on by default for x86-64) the hot loops are compiled twice, for AVX2 and
// for the baseline, and the loader picks the one the processor runs; both
// give the same bits. Without it they are compiled once, as generic code
// for any processor.
#if defined(VELIX_WITH_VECTOR_CLONES)
#define VELIX_VECTOR_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define VELIX_VECTOR_KERNEL
#endif

namespace velix::vec {

typedef double vd __attribute__((vector_size(32)));
inline constexpr int lanes = 4;

[[gnu::always_inline]] inline void load(vd& v, const double* p) { std::memcpy(&v, p, sizeof v); }
[[gnu::always_inline]] inline void store(double* p, const vd& v) { std::memcpy(p, &v, sizeof v); }

// Two vectors of residuals minus one model term read at col and col + lanes:
// the solution itself for a level (x == 0), solution * x for a covariate.
[[gnu::always_inline]] inline void subtract_term(vd& r0, vd& r1, const double* col, double x) {
  vd c0, c1;
  load(c0, col);
  load(c1, col + lanes);
  if (x == 0.0) {
    r0 = r0 - c0;
    r1 = r1 - c1;
  } else {
    r0 = r0 - c0 * x;
    r1 = r1 - c1 * x;
  }
}

// The square roots of four doubles. A square root is correctly rounded
// whether taken one at a time or four at once; kernels.cpp is compiled
// without errno for the math functions, so that this is one instruction.
[[gnu::always_inline]] inline void square_roots(vd& out, const vd& x) {
  out = vd{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
}

// normal_draw (variates.h) in each lane: the same operations in its order.
[[gnu::always_inline]] inline void normal_draws(vd& out, const vd& sum, const vd& precision, const vd& z) {
  vd root;
  square_roots(root, 1.0 / precision);
  out = sum / precision + z * root;
}

// normal_from_uniform (variates.h) for u[0, count), count a multiple of
// lanes, into z, with `work` as scratch: the same operations in the same
// order, with the selections made lane by lane rather than by branches
// (which the random u would mispredict half the time). Only the logarithm
// stays scalar.
[[gnu::always_inline]] inline void normal_deviates(const double* u, double* z, double* work, int count) {
  for (int i = 0; i < count; i += lanes) {
    vd uu;
    load(uu, u + i);
    const vd v = uu < 0.5 ? uu : 1.0 - uu;
    store(work + i, 1.0 / (v * v));
  }
  for (int i = 0; i < count; ++i) work[i] = std::log(work[i]);
  for (int i = 0; i < count; i += lanes) {
    vd uu, logs, t, r;
    load(uu, u + i);
    load(logs, work + i);
    square_roots(t, logs);
    normal_tail_deviate(t, r);
    const vd signed_r = uu < 0.5 ? -r : r;
    const vd zero = {};
    store(z + i, uu == 0.5 ? zero : signed_r);
  }
}

}  // namespace velix::vec
