// The complementary error function, exponential and logarithm of four
// values at once, for the conditional tails: glibc's vector functions
// (libmvec: erfc within 2 ulp down to 1e-300, exp and log within 4 ulp)
// where the build found them on x86-64, their AVX2 variants where the
// processor has AVX2; the std functions value by value otherwise. Each
// lane's value depends on that lane alone, so a value is the same whichever
// four it is computed with.
#pragma once

namespace velix {

// out[i] = f(x[i]) for i = 0..3.
void erfc_lanes(const double* x, double* out);
void exp_lanes(const double* x, double* out);
void log_lanes(const double* x, double* out);

}  // namespace velix
