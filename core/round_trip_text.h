// A double as the shortest text that reads back as the same double, as
// std::to_chars writes it: the one form of a number that files read again.
#pragma once

#include <charconv>
#include <string>

namespace velix {

inline std::string round_trip_text(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Appends round_trip_text(value) to `out`, without a string of its own.
inline void append_round_trip_text(std::string& out, double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace velix
