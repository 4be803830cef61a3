// The complementary error function of four values at once, for the
// conditional tails: glibc's vector erfc (libmvec, within 2 ulp of erfc down
// to 1e-300) where the build found it on x86-64, its AVX2 variant where the
// processor has AVX2; std::erfc value by value otherwise. Each lane's value
// depends on that lane alone, so a value is the same whichever four it is
// computed with.
#pragma once

namespace velix {

// out[i] = erfc(x[i]) for i = 0..3.
void erfc_lanes(const double* x, double* out);

}  // namespace velix
