// A decimal number read in one rounding where that rounding is exact: the
// fast way of the readers of numbers, which std::from_chars covers otherwise.
#pragma once

#include <string_view>

namespace velix {

// `text` as [sign] digits [. digits] | [sign] . digits, then [E|e [sign]
// digits] (with `d_exponent`, D and d as exponent letters too), whose digits
// read as one whole number w of at most 19 digits, and whose exponent q (of at
// most 4 digits) after the decimal point is counted in, give w <= 2^53 and
// |q| <= 22: w and 10^|q| are then doubles exactly, and one multiplication or
// division rounds w * 10^q once, to the nearest double, as from_chars rounds
// it. False, and `value` untouched, for every other text.
bool read_exact_decimal(std::string_view text, double& value, bool d_exponent);

}  // namespace velix
