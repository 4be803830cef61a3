/*
 * Computes normal tail areas and, from them, the probability that a posterior lies on the other
 * side of zero from its mean. NORMP does the numerical work, and NORMALCDF and
 * posterior_probability build on it, while posterior_tail_probability uses erfc and keeps very
 * small tails.
 */
#include "report/normal_cdf.h"

#include <cmath>

namespace velix {

void NORMP(const double& z, double& p, double& q, double& pdf) {
  constexpr double P0 = 220.2068679123761, P1 = 221.2135961699311, P2 = 112.0792914978709, P3 = 33.912866078383,
                   P4 = 6.37396220353165, P5 = 0.7003830644436881, P6 = 0.03526249659989109;
  constexpr double Q0 = 440.4137358247522, Q1 = 793.8265125199484, Q2 = 637.3336333788311, Q3 = 296.5642487796737,
                   Q4 = 86.78073220294608, Q5 = 16.06417757920695, Q6 = 1.755667163182642, Q7 = 0.08838834764831845;
  constexpr double cutoff = 7.071, root2pi = 2.506628274631001;

  const double a = std::fabs(z);
  if (a > 37.0) {
    pdf = 0.0;
    p = z > 0.0 ? 1.0 : 0.0;
    q = 1.0 - p;
    return;
  }
  const double e = std::exp(-(a * a * 0.5));
  pdf = e / root2pi;
  double tail;
  // A ratio of polynomials serves the middle range and a continued fraction the far tail; both
  // give the area above |z|.
  if (a < cutoff) {
    const double n = ((((((P6 * a + P5) * a + P4) * a + P3) * a + P2) * a + P1) * a + P0);
    const double d = (((((((Q7 * a + Q6) * a + Q5) * a + Q4) * a + Q3) * a + Q2) * a + Q1) * a + Q0);
    tail = e * n / d;
  } else {
    tail = pdf / (a + 1.0 / (a + 2.0 / (a + 3.0 / (a + 4.0 / (a + 0.65)))));
  }
  // By symmetry the tail belongs to p for negative z and to q otherwise: about 0.1587 is p at z =
  // -1 and q at z = 1.
  if (z < 0.0) {
    p = tail;
    q = 1.0 - p;
  } else {
    q = tail;
    p = 1.0 - q;
  }
}

double NORMALCDF(const double& x) {
  double p, q, pdf;
  NORMP(x, p, q, pdf);
  return p;
}

double posterior_probability(double mean, double sd) {
  // Avoids dividing by zero: a posterior without spread lies wholly on its mean's side, or is
  // split evenly at 0.
  if (sd == 0.0) return mean == 0.0 ? 0.5 : 0.0;
  return 1.0 - NORMALCDF(std::fabs(mean) / sd);
}

double posterior_tail_probability(double mean, double sd) {
  if (sd == 0.0) return mean == 0.0 ? 0.5 : 0.0;
  // Takes the tail directly and not as 1 minus a value near 1, so at ten standard deviations it is
  // still above 0 where posterior_probability gives 0.
  return 0.5 * std::erfc(std::fabs(mean) / sd / std::sqrt(2.0));
}

}  // namespace velix
