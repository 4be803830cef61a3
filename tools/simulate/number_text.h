// Numbers as velix-simulate writes them, the same with any standard library.
#pragma once

#include <charconv>
#include <string>

namespace simulate {

// Appends v with a fixed number of decimals.
inline void put_fixed(std::string& s, double v, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  s.append(buf, r.ptr);
}

// The shortest text that reads back as v.
inline std::string shortest(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace simulate
