#include "input/regular_lines.h"

#include <array>
#include <cmath>

#include "input/input_checks.h"
#include "input/list_reader.h"

namespace velix {
namespace {

// What ends a value on a line: a blank, a tab or a comma.
constexpr std::array<bool, 256> value_ends = [] {
  std::array<bool, 256> ends{};
  ends[' '] = ends['\t'] = ends[','] = true;
  return ends;
}();

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_value(char c) { return value_ends[static_cast<unsigned char>(c)]; }

}  // namespace

bool read_regular_line(std::string_view line, int values, double* out, std::size_t stride) {
  const char* pos = line.data();
  const char* const end = pos + line.size();
  for (int k = 0; k < values; ++k) {
    while (pos != end && is_blank(*pos)) ++pos;
    if (k > 0 && pos != end && *pos == ',') {
      ++pos;
      while (pos != end && is_blank(*pos)) ++pos;
    }
    const char* const start = pos;
    while (pos != end && !ends_value(*pos)) ++pos;
    if (pos == start) return false;  // the line ends early, or two commas stand together
    double value = 0.0;
    if (real_of_token(std::string_view(start, static_cast<std::size_t>(pos - start)), value) != RealToken::number)
      return false;
    if (std::fabs(value) > MAX_VALUE_SIZE) return false;
    out[static_cast<std::size_t>(k) * stride] = value;
  }
  while (pos != end && is_blank(*pos)) ++pos;
  return pos == end;
}

}  // namespace velix
