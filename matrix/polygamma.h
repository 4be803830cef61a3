// The digamma function and its first two derivatives, and the inverse of the
// trigamma function: what the moments of a log chi-square variable need.
#pragma once

namespace velix {

// For x > 0.
double digamma(double x);
double trigamma(double x);
double tetragamma(double x);  // the second derivative of digamma

// The y > 0 with trigamma(y) = x, for x > 0, by Newton's method on 1 / y
// (Smyth 2004): relative error below 1e-8.
double trigamma_inverse(double x);

}  // namespace velix
