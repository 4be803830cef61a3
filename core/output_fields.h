// The output fields of every result file. Fields are right-aligned in their
// width with leading blanks; values are rounded correctly from their binary
// value (ties to even); a value that does not fit its field, or is not
// finite, is written as asterisks filling the field. Each call appends to
// `out`, so a line is built without allocation once `out` has grown.
#pragma once

#include <string>
#include <string_view>

namespace velix {

// The switch points between fixed and exponent form: the single-precision
// values of 1e-6 and 1e-10, compared as doubles.
inline constexpr double SWITCH_1E_6 = static_cast<double>(1e-6f);    // 9.999999974752427e-07
inline constexpr double SWITCH_1E_10 = static_cast<double>(1e-10f);  // 1.000000013351432e-10

// Decimal integer, minus sign when negative.
void put_integer(std::string& out, long long value, int width);

// A count in at least `width` characters: a count of more digits widens its
// field to fit rather than fill it with asterisks.
void put_count(std::string& out, long long value, int width);

// Fixed point with `decimals` decimals and a 0 before the point below 1:
// width 15 with 5 decimals writes 0.5 as "        0.50000".
void put_fixed(std::string& out, double value, int width, int decimals);

// 0.ddd...E+xx with `digits` significant digits: width 10 with 2 digits writes
// 1.2e-7 as "  0.12E-06"; an exponent of three digits drops the E (0.12-100).
void put_exponent(std::string& out, double value, int width, int digits);

// Variances and probability bounds: exponent form with 2 digits below 1e-6
// (single precision), otherwise fixed with 6 decimals; width 10.
void put_small_value(std::string& out, double value);

// Posterior probabilities: exponent form with 6 digits when 0 < value < 1e-10
// (single precision), otherwise fixed with 10 decimals; width 15.
void put_probability(std::string& out, double value);

// A free-format line: one blank, then the texts at full length.
std::string free_line(std::string_view text);
// The same, followed by an integer right-aligned in 12 characters.
std::string free_line(std::string_view text, long long value);

// A line of two blanks.
inline constexpr std::string_view BLANK_LINE = "  ";

}  // namespace velix
