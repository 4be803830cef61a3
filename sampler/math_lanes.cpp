/*
 * Evaluates three functions on four doubles per call, by a route fixed partly at build time and
 * partly at run time. With VELIX_WITH_LIBMVEC, a call goes to one four-wide AVX2 function or else
 * to two two-wide ones; without it, to a scalar loop. The routes may round differently, so the
 * last bits can depend on build and processor.
 */
#include "sampler/math_lanes.h"

#include <cmath>

#if defined(VELIX_WITH_LIBMVEC)
#include <immintrin.h>

// libmvec's entry points, named as the vector function ABI names them; the
// AVX2 ones pass their vector in an AVX register.
extern "C" __attribute__((target("avx2"))) __m256d _ZGVdN4v_erfc(__m256d);
extern "C" __attribute__((target("avx2"))) __m256d _ZGVdN4v_exp(__m256d);
extern "C" __attribute__((target("avx2"))) __m256d _ZGVdN4v_log(__m256d);
extern "C" __m128d _ZGVbN2v_erfc(__m128d);
extern "C" __m128d _ZGVbN2v_exp(__m128d);
extern "C" __m128d _ZGVbN2v_log(__m128d);
#endif

namespace velix {

#if defined(VELIX_WITH_LIBMVEC)
namespace {

bool processor_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool has_avx2() {
  static const bool avx2 = processor_has_avx2();
  return avx2;
}

// The target attribute lets this wrapper use AVX2 without the flag for the whole file. Call it
// only behind has_avx2(): elsewhere its instructions are illegal.
__attribute__((target("avx2"))) void erfc_avx2(const double* x, double* out) {
  _mm256_storeu_pd(out, _ZGVdN4v_erfc(_mm256_loadu_pd(x)));
}
__attribute__((target("avx2"))) void exp_avx2(const double* x, double* out) {
  _mm256_storeu_pd(out, _ZGVdN4v_exp(_mm256_loadu_pd(x)));
}
__attribute__((target("avx2"))) void log_avx2(const double* x, double* out) {
  _mm256_storeu_pd(out, _ZGVdN4v_log(_mm256_loadu_pd(x)));
}

}  // namespace

// Working in place (out == x) is fine, as the first store leaves x[2] and x[3] alone; with out = x
// + 1 it would overwrite x[2] before it is read.
void erfc_lanes(const double* x, double* out) {
  if (has_avx2()) return erfc_avx2(x, out);
  _mm_storeu_pd(out, _ZGVbN2v_erfc(_mm_loadu_pd(x)));
  _mm_storeu_pd(out + 2, _ZGVbN2v_erfc(_mm_loadu_pd(x + 2)));
}

void exp_lanes(const double* x, double* out) {
  if (has_avx2()) return exp_avx2(x, out);
  _mm_storeu_pd(out, _ZGVbN2v_exp(_mm_loadu_pd(x)));
  _mm_storeu_pd(out + 2, _ZGVbN2v_exp(_mm_loadu_pd(x + 2)));
}

void log_lanes(const double* x, double* out) {
  if (has_avx2()) return log_avx2(x, out);
  _mm_storeu_pd(out, _ZGVbN2v_log(_mm_loadu_pd(x)));
  _mm_storeu_pd(out + 2, _ZGVbN2v_log(_mm_loadu_pd(x + 2)));
}
#else
void erfc_lanes(const double* x, double* out) {
  for (int i = 0; i < 4; ++i) out[i] = std::erfc(x[i]);
}

void exp_lanes(const double* x, double* out) {
  for (int i = 0; i < 4; ++i) out[i] = std::exp(x[i]);
}

void log_lanes(const double* x, double* out) {
  for (int i = 0; i < 4; ++i) out[i] = std::log(x[i]);
}
#endif

}  // namespace velix
