/*
 * Evaluates digamma and its first two derivatives by recurrence and asymptotic series, and inverts
 * trigamma by an iteration that calls trigamma and tetragamma together.
 */
#include "matrix/polygamma.h"

#include <cmath>

namespace velix {
namespace {

// The asymptotic series are used from here on; below it the recurrences
// psi(x) = psi(x + 1) - 1 / x and their derivatives lift x to it.
constexpr double series_from = 10.0;

}  // namespace

double digamma(double x) {
  double shift = 0.0;
  // For example, x = 0.5 takes ten steps to 10.5, and shift gathers -1 / 0.5 down to -1 / 9.5.
  for (; x < series_from; x += 1.0) shift -= 1.0 / x;
  const double r = 1.0 / (x * x);
  return shift + std::log(x) - 0.5 / x -
         r * (1.0 / 12 - r * (1.0 / 120 - r * (1.0 / 252 - r * (1.0 / 240 - r * (1.0 / 132)))));
}

double trigamma(double x) {
  double shift = 0.0;
  for (; x < series_from; x += 1.0) shift += 1.0 / (x * x);
  const double r = 1.0 / (x * x);
  return shift + 1.0 / x + r / 2.0 +
         r / x * (1.0 / 6 - r * (1.0 / 30 - r * (1.0 / 42 - r * (1.0 / 30 - r * (5.0 / 66)))));
}

double tetragamma(double x) {
  double shift = 0.0;
  for (; x < series_from; x += 1.0) shift -= 2.0 / (x * x * x);
  const double r = 1.0 / (x * x);
  return shift - r - r / x - r * r * (0.5 - r * (1.0 / 6 - r * (1.0 / 6 - r * (3.0 / 10 - r * (5.0 / 6)))));
}

double trigamma_inverse(double x) {
  if (x > 1e7) return 1.0 / std::sqrt(x);
  if (x < 1e-6) return 1.0 / x;
  // The start lies above the root, because 1 / trigamma(y) exceeds y - 0.5; the steps are
  // therefore negative, y falls towards the root, and the stopping test negates step.
  double y = 0.5 + 1.0 / x;
  for (int i = 0; i < 50; ++i) {
    const double t = trigamma(y);
    const double step = t * (1.0 - t / x) / tetragamma(y);
    y += step;
    if (-step / y < 1e-8) break;
  }
  return y;
}

}  // namespace velix
