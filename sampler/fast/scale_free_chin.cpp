#include "sampler/fast/scale_free_chin.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace velix {
namespace {

// The unit of the rounding bound: 64 times the 2^-50 that the literal
// evaluation's operations and glibc's log and exp can lose together.
constexpr double unit = 0x1p-44;
// |ln a| over the scales the certain decisions cover.
const double max_log_scale = std::log(chin_max_scale) > -std::log(chin_min_scale) ? std::log(chin_max_scale)
                                                                                  : -std::log(chin_min_scale);

// The high bits of the double at or below x, and of the one at or above it
// whose low 32 bits are 0 (x nonnegative).
std::uint32_t high_below(double x) { return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x) >> 32); }
std::uint32_t high_from(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  return static_cast<std::uint32_t>(bits >> 32) + ((bits & 0xFFFFFFFFu) != 0);
}

}  // namespace

ScaleFreeChin::ScaleFreeChin(double df, bool with_table) {
  b_ = df;
  c_ = (b_ + 2.0) / 2.0;
  wp_ = chin_half_width(1.0, std::sqrt(b_));
  xi_m_ = b_ / (b_ + 2.0);
  log_xi_m_ = std::log(xi_m_);
  // The literal x / a differs from xi by a few roundings of terms up to 1 + 2 wp.
  tau_ = (1.0 + 2.0 * wp_) * 0x1p-40;
  // The scale enters the literal evaluation through ln a in both log
  // densities; the mode's terms are c |ln xi_m| and c.
  fixed_ = 2.0 * c_ * max_log_scale + c_ * std::fabs(log_xi_m_) + c_ + 64.0;
  u_zero_ = (wp_ - 1.0) / (2.0 * wp_);
  if (!with_table) return;

  const auto from = [](std::uint64_t key) { return std::bit_cast<double>(key << shift); };
  const std::uint64_t min_key = std::uint64_t{0x3FF - min_octave} << fine_bits;
  // The table starts at the highest cell end at or below u_zero under which
  // every candidate is surely nonpositive.
  first_key_ = min_key;
  if (u_zero_ > from(min_key)) {
    first_key_ = std::bit_cast<std::uint64_t>(u_zero_) >> shift;
    while (first_key_ > min_key && !is_nonpositive(cell_over(0.0, from(first_key_)))) --first_key_;
  }
  cells_.resize(one_key - first_key_ + 1);
  for (std::size_t i = 0; i + 1 < cells_.size(); ++i)
    cells_[i] = cell_over(from(first_key_ + i), from(first_key_ + i + 1));
  cells_.back() = cell_over(0.0, from(first_key_));
}

ScaleFreeChin::Cell ScaleFreeChin::cell_over(double u_lo, double u_hi) const {
  const double widen = (1.0 + 2.0 * wp_) * unit;
  const double lo = xi_of(u_lo) - widen;
  const double hi = xi_of(u_hi) + widen;
  // A cell is sure of its sign only if all of it lies on one side of
  // u_zero as well, since steps() takes the sign from that comparison.
  if (hi < -tau_ && u_hi <= u_zero_) return nonpositive_cell;
  if (!(lo > tau_ && u_lo >= u_zero_)) return mixed_cell;
  // D rises to 0 at xi_m and falls after it, so its range over the cell
  // is set by the ends and, if the cell holds it, the mode.
  const double d_lo = log_ratio(lo), d_hi = log_ratio(hi);
  const double d_min = std::min(d_lo, d_hi);
  const double d_max = lo <= xi_m_ && xi_m_ <= hi ? 0.0 : std::max(d_lo, d_hi);
  const double spread = c_ * std::max(std::fabs(std::log(lo)), std::fabs(std::log(hi))) + (b_ / 2.0) / lo;
  const double tol = unit * (fixed_ + spread + std::max(std::fabs(d_lo), std::fabs(d_hi)));
  // Below 2^-900 a uniform could meet a subnormal ratio: no certain rejection there.
  const double reject_from = std::max(std::exp(d_max + tol) * (1.0 + 0x1p-40), std::nextafter(0x1p-900, 1.0));
  const std::uint32_t accept_below = high_below(std::exp(d_min - tol) * (1.0 - 0x1p-40));
  // The last high bits not rejected: those of 2^-900 or more, so that no
  // positive cell looks like a nonpositive one.
  const std::uint32_t open_to = high_from(reject_from) - 1;
  return {accept_below, open_to > accept_below ? open_to - accept_below : 0};
}

double ScaleFreeChin::log_ratio(double xi) const { return -c_ * (std::log(xi) - log_xi_m_) - (b_ / 2.0) / xi + c_; }

double ScaleFreeChin::tolerance(double xi, double d) const {
  // The rounding of the literal terms, and the literal x / a lying up to a
  // few roundings of 1 + 2 wp away from xi, times the slope of D there (for
  // a shift below xi / 2 the slope stays below 2c / xi + 2b / xi^2).
  const double terms = fixed_ + c_ * std::fabs(std::log(xi)) + (b_ / 2.0) / xi + std::fabs(d);
  const double slope = 2.0 * c_ / xi + 2.0 * b_ / (xi * xi);
  return unit * (terms + slope * (1.0 + 2.0 * wp_));
}

int ScaleFreeChin::first(double u1) const {
  if (in_table(u1)) {
    const Cell& c = cells_[cell(u1)];
    if (is_nonpositive(c)) return -1;
    if (is_positive(c)) return 2;
  }
  const double xi = xi_of(u1);
  if (xi < -tau_) return -1;
  if (xi > tau_) return 2;
  return xi > 0.0 ? 1 : 0;
}

ChinDecision ScaleFreeChin::second(double u1, double u2) const {
  if (in_table(u1) && is_positive(cells_[cell(u1)]) && !std::signbit(u2)) {
    const Cell& c = cells_[cell(u1)];
    const std::uint32_t high = high_bits(u2);
    if (answers(c, high)) return {accepts(c, high) ? ChinVerdict::accepted : ChinVerdict::rejected, true};
  }
  const double xi = xi_of(u1);
  // Below 2^-900 a uniform could meet a subnormal ratio; outside (0, 1) it is
  // not one this bound was made for.
  if (!(u2 > 0x1p-900 && u2 < 1.0) || !(xi > tau_)) {
    const bool accept = u2 < std::exp(log_ratio(xi));
    return {accept ? ChinVerdict::accepted : ChinVerdict::rejected, false};
  }
  const double d = log_ratio(xi);
  const double gap = std::log(u2) - d;
  const double tol = tolerance(xi, d);
  if (gap < -tol) return {ChinVerdict::accepted, true};
  if (gap > tol) return {ChinVerdict::rejected, true};
  return {gap < 0.0 ? ChinVerdict::accepted : ChinVerdict::rejected, false};
}

}  // namespace velix
