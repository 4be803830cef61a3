#include "core/round_trip_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace velix {
namespace {

constexpr int MOST_PLACES = 10;
constexpr double powers_of_ten[MOST_PLACES + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

// "00", "01", ... "99" one after another.
constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> pairs{};
  for (int n = 0; n < 100; ++n) {
    pairs[static_cast<std::size_t>(2 * n)] = static_cast<char>('0' + n / 10);
    pairs[static_cast<std::size_t>(2 * n + 1)] = static_cast<char>('0' + n % 10);
  }
  return pairs;
}();

// Writes the last `count` digits of `digits` before `at`, two at a time; returns where they begin.
char* put_digits(char* at, std::uint64_t& digits, int count) {
  for (; count >= 2; count -= 2, digits /= 100) {
    at -= 2;
    std::memcpy(at, digit_pairs.data() + 2 * (digits % 100), 2);
  }
  if (count == 1) {
    *--at = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  return at;
}

// Appends `digits` with `places` of them after the point.
void put_decimal(std::string& out, bool negative, std::uint64_t digits, int places) {
  char text[32];
  char* at = put_digits(text + sizeof text, digits, places);
  if (places > 0) *--at = '.';
  const int whole_digits = digits >= 1000 ? 4 : digits >= 100 ? 3 : digits >= 10 ? 2 : 1;  // below 10000
  at = put_digits(at, digits, whole_digits);
  if (negative) *--at = '-';
  out.append(at, text + sizeof text);
}

}  // namespace

// A measured value, from 1 to 10000 in size with at most ten decimals, has
// one shortest text: the fewest decimals whose number gives the value back
// (two texts of as many digits cannot both, as the value's spacing is far
// finer than theirs), in fixed notation, which is there never longer than
// the scientific one. Found so, it costs a fraction of std::to_chars, which
// writes every other value.
void append_round_trip_text(std::string& out, double value) {
  const double size = std::fabs(value);
  if (size >= 1.0 && size < 1e4) {
    for (int places = 0; places <= MOST_PLACES; ++places) {
      const double scaled = size * powers_of_ten[places];  // below 1e14
      const auto digits = static_cast<std::int64_t>(scaled + 0.5);
      const double whole = static_cast<double>(digits);
      // A text that gives the value back is this close (its error and the
      // product's); the division, exact to the last bit, decides.
      if (std::fabs(scaled - whole) <= scaled * 1e-15 && whole / powers_of_ten[places] == size) {
        put_decimal(out, value < 0, static_cast<std::uint64_t>(digits), places);
        return;
      }
    }
  }
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace velix
