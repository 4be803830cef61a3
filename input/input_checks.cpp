/*
 * Turns a failed check of an input value into an "invalid input" error carrying the reader's file
 * and current line. The size and count checks word their message and throw through require, so
 * they must be called before the reader moves on.
 */
#include "input/input_checks.h"

#include <cmath>
#include <cstdio>

#include "core/velix_error.h"

namespace velix {

void require(bool ok, const ListReader& reader, const std::string& what) {
  if (!ok) throw VelixError("invalid input", reader.file_name(), reader.line(), what);
}

void require_value_size(double value, const ListReader& reader, const std::string& name) {
  // NaN fails this comparison too and is refused. A value of 1e150 squares to 1e300, which a
  // double still holds.
  if (std::fabs(value) <= MAX_VALUE_SIZE) return;
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", value);
  require(false, reader, name + " is " + text + "; values above 1e150 in size cannot be held (their squares overflow)");
}

// Both ends are accepted: for 1 to 10, 0 gets the first message and 11 the second.
void require_count(int value, int low, int high, const ListReader& reader, const std::string& name) {
  if (value < low)
    require(false, reader, name + " is " + std::to_string(value) + "; it must be at least " + std::to_string(low));
  if (value > high)
    require(false, reader,
            name + " is " + std::to_string(value) + "; the program takes at most " + std::to_string(high));
}

}  // namespace velix
