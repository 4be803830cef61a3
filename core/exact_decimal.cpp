/*
 * Parses a decimal text into a whole number and a power of ten, and joins the two in a single
 * floating-point operation. Text outside the exact range is turned down, and the result is stored
 * only at the very end, so a caller can go on to another reader.
 */
#include "core/exact_decimal.h"

#include <array>
#include <cstdint>

namespace velix {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The powers of ten that a double holds exactly: 1e0 to 1e22.
constexpr std::array<double, 23> exact_powers_of_ten = [] {
  std::array<double, 23> powers{};
  double power = 1.0;
  // Each stored product is exact, as 5^22 is below 2^53; the last one, 1e23, is computed but not
  // stored.
  for (double& p : powers) p = power, power *= 10.0;
  return powers;
}();

}  // namespace

bool read_exact_decimal(std::string_view s, double& value, bool d_exponent) {
  const char* pos = s.data();
  const char* const end = pos + s.size();
  bool negative = false;
  if (pos != end && (*pos == '+' || *pos == '-')) negative = *pos++ == '-';
  std::uint64_t whole = 0;
  int digits = 0, decimals = 0;
  for (; pos != end && is_digit(*pos); ++pos, ++digits) whole = whole * 10 + static_cast<unsigned>(*pos - '0');
  if (pos != end && *pos == '.')
    for (++pos; pos != end && is_digit(*pos); ++pos, ++digits, ++decimals)
      whole = whole * 10 + static_cast<unsigned>(*pos - '0');
  // Up to 19 digits, leading zeros included, fit in 64 bits; beyond that the sum may have wrapped.
  if (digits == 0 || digits > 19) return false;
  int exponent = 0;
  if (pos != end && (*pos == 'E' || *pos == 'e' || (d_exponent && (*pos == 'D' || *pos == 'd')))) {
    bool negative_exponent = false;
    if (++pos != end && (*pos == '+' || *pos == '-')) negative_exponent = *pos++ == '-';
    int exponent_digits = 0;
    for (; pos != end && is_digit(*pos); ++pos, ++exponent_digits) exponent = exponent * 10 + (*pos - '0');
    if (exponent_digits == 0 || exponent_digits > 4) return false;
    if (negative_exponent) exponent = -exponent;
  }
  // "12.5e3" gives whole = 125, decimals = 1 and q = 3 - 1 = 2, hence 125 * 100 = 12500.
  const int q = exponent - decimals;
  if (pos != end || whole > (std::uint64_t{1} << 53) || q < -22 || q > 22) return false;
  const auto w = static_cast<double>(whole);
  const double size = q < 0 ? w / exact_powers_of_ten[static_cast<std::size_t>(-q)]
                            : w * exact_powers_of_ten[static_cast<std::size_t>(q)];
  value = negative ? -size : size;
  return true;
}

}  // namespace velix
