#include "sampler/erfc_lanes.h"

#include <cmath>

#if defined(VELIX_WITH_LIBMVEC)
#include <immintrin.h>

// libmvec's entry points, named as the vector function ABI names them; the
// AVX2 one passes its vector in an AVX register.
extern "C" __attribute__((target("avx2"))) __m256d _ZGVdN4v_erfc(__m256d);
extern "C" __m128d _ZGVbN2v_erfc(__m128d);
#endif

namespace velix {

#if defined(VELIX_WITH_LIBMVEC)
namespace {

__attribute__((target("avx2"))) void erfc_avx2(const double* x, double* out) {
  _mm256_storeu_pd(out, _ZGVdN4v_erfc(_mm256_loadu_pd(x)));
}

void erfc_sse2(const double* x, double* out) {
  _mm_storeu_pd(out, _ZGVbN2v_erfc(_mm_loadu_pd(x)));
  _mm_storeu_pd(out + 2, _ZGVbN2v_erfc(_mm_loadu_pd(x + 2)));
}

bool processor_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

}  // namespace

void erfc_lanes(const double* x, double* out) {
  static const bool avx2 = processor_has_avx2();
  if (avx2)
    erfc_avx2(x, out);
  else
    erfc_sse2(x, out);
}
#else
void erfc_lanes(const double* x, double* out) {
  for (int i = 0; i < 4; ++i) out[i] = std::erfc(x[i]);
}
#endif

}  // namespace velix
