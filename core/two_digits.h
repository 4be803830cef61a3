// Effect, level and residual-group numbers inside labels and file names: two
// decimal digits with a leading zero, spelled with digit_chars.
#pragma once

#include <string>

#include "core/analysis_state.h"

namespace velix {

// 1 -> "01", 10 -> "10"; the number's last two digits (100 -> "00").
inline std::string two_digits(int n) {
  auto digit = [](int d) { return digit_chars[d == 0 ? 9 : d - 1]; };
  return {digit(n / 10 % 10), digit(n % 10)};
}

}  // namespace velix
