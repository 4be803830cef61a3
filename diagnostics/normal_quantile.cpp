/*
 * Computes the quantile from one of three rational approximations, chosen by how far p lies from
 * 0.5, and mirrors the result for the upper tail, so both sides share the coefficients.
 */
#include "diagnostics/normal_quantile.h"

#include <cmath>
#include <limits>

namespace velix {
namespace {

// a[0] + a[1] r + ... + a[7] r^7 divided by 1 + b[0] r + ... + b[6] r^7.
double ratio(const double (&a)[8], const double (&b)[7], double r) {
  // Horner's rule from the highest power down; the denominator's constant 1 is not in b, so it is
  // added in the last step.
  double top = a[7], bottom = b[6];
  for (int i = 6; i >= 0; --i) top = top * r + a[i];
  for (int i = 5; i >= 0; --i) bottom = bottom * r + b[i];
  return top / (bottom * r + 1.0);
}

// For p from 0.075 to 0.925.
constexpr double central_a[8] = {3.387132872796366608,  133.14166789178437745, 1971.5909503065514427,
                                 13731.693765509461125, 45921.953931549871457, 67265.770927008700853,
                                 33430.575583588128105, 2509.0809287301226727};
constexpr double central_b[7] = {42.313330701600911252, 687.1870074920579083, 5394.1960214247511077,
                                 21213.794301586595867, 39307.89580009271061, 28729.085735721942674,
                                 5226.495278852545925};
// For tails down to a probability of exp(-25), about 1.4e-11.
constexpr double middle_a[8] = {1.42343711074968357734,   4.6303378461565452959,   5.7694972214606914055,
                                3.64784832476320460504,   1.27045825245236838258,  0.24178072517745061177,
                                0.0227238449892691845833, 7.7454501427834140764e-4};
constexpr double middle_b[7] = {2.05319162663775882187,   1.6763848301838038494,    0.68976733498510000455,
                                0.14810397642748007459,   0.0151986665636164571966, 5.475938084995344946e-4,
                                1.05075007164441684324e-9};
// For smaller tails still, where r exceeds 5.
constexpr double far_a[8] = {6.6579046435011037772,     5.4637849111641143699,    1.7848265399172913358,
                             0.29656057182850489123,    0.026532189526576123093,  0.0012426609473880784386,
                             2.71155556874348757815e-5, 2.01033439929228813265e-7};
constexpr double far_b[7] = {0.59983220655588793769,    0.13692988092273580531,   0.0148753612908506148525,
                             7.868691311456132591e-4,   1.8463183175100546818e-5, 1.4215117583164458887e-7,
                             2.04426310338993978564e-15};

}  // namespace

double normal_quantile(double p) {
  if (p <= 0) return -std::numeric_limits<double>::infinity();
  if (p >= 1) return std::numeric_limits<double>::infinity();
  const double q = p - 0.5;
  // 0.180625 is 0.425 squared, so the argument runs from 0 at the edges to 0.180625 at p = 0.5,
  // and the factor q gives the sign.
  if (std::fabs(q) <= 0.425) return q * ratio(central_a, central_b, 0.180625 - q * q);
  // The smaller tail is used on either side: p = 0.975 gives tail 0.025, r = 1.92 and the middle
  // ratio at 0.32, about 1.96.
  const double tail = q < 0 ? p : 1 - p;
  double r = std::sqrt(-std::log(tail));
  const double z = r <= 5 ? ratio(middle_a, middle_b, r - 1.6) : ratio(far_a, far_b, r - 5);
  return q < 0 ? -z : z;
}

}  // namespace velix
