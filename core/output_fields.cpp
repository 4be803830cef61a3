/*
 * Formats numbers into fields of a set width, appended to the caller's string. The digits come
 * from std::to_chars, which ignores the locale, and pass through one routine that pads on the left
 * or fills the field with asterisks. The writers for variances and probabilities only choose
 * between the fixed and the exponent form by the size of the value.
 */
#include "core/output_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace velix {
namespace {

// Text that just fills the field still fits: in width 3, "-12" is written and "1234" becomes
// "***".
void put_right(std::string& out, const char* text, std::size_t length, int width) {
  if (length > static_cast<std::size_t>(width)) {
    out.append(static_cast<std::size_t>(width), '*');
    return;
  }
  out.append(static_cast<std::size_t>(width) - length, ' ');
  out.append(text, length);
}

void put_stars(std::string& out, int width) { out.append(static_cast<std::size_t>(width), '*'); }

}  // namespace

void put_integer(std::string& out, long long value, int width) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  put_right(out, buffer, static_cast<std::size_t>(result.ptr - buffer), width);
}

void put_count(std::string& out, long long value, int width) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  const auto length = static_cast<std::size_t>(result.ptr - buffer);
  // The width grows to the number's length, so 12345 in width 3 takes five characters and never
  // turns into asterisks.
  put_right(out, buffer, length, std::max(width, static_cast<int>(length)));
}

void put_fixed(std::string& out, double value, int width, int decimals) {
  if (!std::isfinite(value)) return put_stars(out, width);
  // The largest double has 309 digits before the point, so there is room for it with a sign and up
  // to 89 decimals; a longer result fails in to_chars and becomes asterisks.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return put_stars(out, width);
  put_right(out, buffer, static_cast<std::size_t>(result.ptr - buffer), width);
}

void put_exponent(std::string& out, double value, int width, int digits) {
  if (!std::isfinite(value) || digits < 1 || digits > 30) return put_stars(out, width);
  // d.ddde[+-]x from the library, correctly rounded, then shifted to 0.dddd.
  char scientific[64];
  auto result =
      std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific, digits - 1);
  std::string_view text(scientific, static_cast<std::size_t>(result.ptr - scientific));
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t e = text.find('e');
  int exponent = 0;
  // from_chars takes a minus sign but no plus, so a plus is stepped over.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  // Moving the point one place to the left raises the exponent by one: 1.2e-07 becomes 0.12E-06.
  // Zero keeps exponent 0 and is written 0.00E+00 with two digits.
  if (value != 0.0) exponent += 1;

  char field[80];
  std::size_t n = 0;
  if (negative) field[n++] = '-';
  field[n++] = '0';
  field[n++] = '.';
  for (char c : text.substr(0, e))
    if (c != '.') field[n++] = c;
  const int magnitude = std::abs(exponent);
  if (magnitude > 999) return put_stars(out, width);
  // The exponent part takes four characters either way, "E-06" or "-100", so the field's length
  // does not depend on the exponent.
  if (magnitude <= 99) field[n++] = 'E';
  field[n++] = exponent < 0 ? '-' : '+';
  if (magnitude > 99) field[n++] = static_cast<char>('0' + magnitude / 100);
  field[n++] = static_cast<char>('0' + magnitude / 10 % 10);
  field[n++] = static_cast<char>('0' + magnitude % 10);
  put_right(out, field, n, width);
}

void put_small_value(std::string& out, double value) {
  // Zero and negative values are below the switch too and take the exponent form; a NaN fails the
  // comparison and becomes asterisks in put_fixed.
  if (value < SWITCH_1E_6)
    put_exponent(out, value, 10, 2);
  else
    put_fixed(out, value, 10, 6);
}

void put_probability(std::string& out, double value) {
  // Zero is kept out of the exponent form and is written as 0.0000000000.
  if (value > 0.0 && value < SWITCH_1E_10)
    put_exponent(out, value, 15, 6);
  else
    put_fixed(out, value, 15, 10);
}

std::string free_line(std::string_view text) {
  std::string line = " ";
  line += text;
  return line;
}

std::string free_line(std::string_view text, long long value) {
  std::string line = free_line(text);
  put_integer(line, value, 12);
  return line;
}

}  // namespace velix
