// A double as the shortest text that reads back as the same double, as
// std::to_chars writes it: the one form of a number that files read again.
#pragma once

#include <string>

namespace velix {

// Appends the text to `out`, without a string of its own.
void append_round_trip_text(std::string& out, double value);

inline std::string round_trip_text(double value) {
  std::string text;
  append_round_trip_text(text, value);
  return text;
}

}  // namespace velix
