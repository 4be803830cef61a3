/*
 * Works out how many bytes an input file may hold and pairs the bound with a sentence that
 * explains it.
 */
#include "input/input_limits.h"

namespace velix {

SizeLimit settings_file_limit() { return {4u << 20, "a parameter file is read up to 4 MiB"}; }

SizeLimit list_file_limit(std::int64_t lines, std::int64_t values_per_line) {
  // A negative count becomes 0 before the cast, which would otherwise turn it into a huge unsigned
  // number.
  const auto n_lines = static_cast<std::uint64_t>(lines < 0 ? 0 : lines);
  const auto n_values = static_cast<std::uint64_t>(values_per_line < 0 ? 0 : values_per_line);
  const std::uint64_t bytes = BYTES_BESIDE_LISTS + n_lines * (BYTES_PER_LINE + BYTES_PER_VALUE * n_values);
  return {bytes, "a file of " + std::to_string(n_lines) + " lines of " + std::to_string(n_values) +
                     " values is read up to " + std::to_string(bytes) +
                     " bytes (1 MiB, and 1024 bytes per line and 64 per value)"};
}

}  // namespace velix
