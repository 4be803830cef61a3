/*
 * Turns a series into autocorrelations through the Fourier transform of its centred, zero-padded
 * values, then sums them in pairs into an autocorrelation time. effective_sample_size runs both
 * steps and divides the series' length by the result.
 */
#include "diagnostics/autocorrelation.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>

namespace velix {
namespace {

using Complex = std::complex<double>;

// In-place radix-2 transform of a power-of-two length; `inverse` flips the
// sign of the exponent (the caller divides by the length).
void fourier_transform(std::vector<Complex>& a, bool inverse) {
  const std::size_t n = a.size();
  // Bit-reversal order: j counts with its bits mirrored, so for n = 8 index 1 swaps with 4 and 3
  // with 6; i < j keeps a pair from being swapped back.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = 2 * std::numbers::pi / static_cast<double>(len) * (inverse ? 1 : -1);
    const Complex step(std::cos(angle), std::sin(angle));
    for (std::size_t start = 0; start < n; start += len) {
      Complex w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const Complex u = a[start + k];
        const Complex v = a[start + k + len / 2] * w;
        a[start + k] = u + v;
        a[start + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

}  // namespace

std::vector<double> autocorrelations(std::span<const double> series) {
  const std::size_t n = series.size();
  std::vector<double> rho(n, 0.0);
  if (n == 0) return rho;
  double mean = 0;
  for (double x : series) mean += x;
  mean /= static_cast<double>(n);
  // Zeros up to at least 2n keep the circular correlation from wrapping the series' end onto its
  // start; 5 values are padded to 16.
  std::size_t padded = 1;
  while (padded < 2 * n) padded <<= 1;
  std::vector<Complex> a(padded, Complex(0));
  for (std::size_t i = 0; i < n; ++i) a[i] = series[i] - mean;
  fourier_transform(a, false);
  for (Complex& c : a) c = Complex(std::norm(c), 0);
  fourier_transform(a, true);
  // The inverse transform is left undivided by its length, since that factor cancels in the ratio
  // to lag 0.
  const double lag0 = a[0].real();
  if (!(lag0 > 0)) return rho;
  for (std::size_t k = 0; k < n; ++k) rho[k] = a[k].real() / lag0;
  return rho;
}

double integrated_autocorrelation_time(std::span<const double> rho) {
  const std::size_t n = rho.size();
  if (n < 2) return 1.0;
  double sum = 0;
  double previous = rho[0] + rho[1];
  for (std::size_t k = 0; 2 * k + 1 < n; ++k) {
    const double pair = rho[2 * k] + rho[2 * k + 1];
    if (pair < 0) break;
    previous = std::min(previous, pair);
    sum += previous;
  }
  const double tau = -1 + 2 * sum;
  const double count = static_cast<double>(n);
  // The max keeps the lower bound at 1 or less, so clamp's bounds stay in order for n from 2; with
  // n = 100 the bound is 0.5.
  return std::clamp(tau, 1 / std::log10(std::max(count, 10.0)), count);
}

double effective_sample_size(std::span<const double> series) {
  const std::vector<double> rho = autocorrelations(series);
  const double count = static_cast<double>(series.size());
  if (series.empty() || rho[0] == 0) return count;
  return count / integrated_autocorrelation_time(rho);
}

}  // namespace velix
