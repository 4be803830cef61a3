// The common layout of a data file: each probe's values on a line of their
// own, exactly as many as the file's arrays. Such a line reads to what the
// list reader makes of it without one; any other line is left to the reader.
#pragma once

#include <cstddef>
#include <string_view>

namespace velix {

// Reads `line` (without its line feed and a carriage return before that) as
// `values` numbers into out[0], out[stride], out[2 * stride], ...: true where
// it holds exactly that many numbers, each at most MAX_VALUE_SIZE in size,
// separated by blanks, tabs or a single comma, with blanks and tabs only
// before the first and after the last. Otherwise false, out partly written.
bool read_regular_line(std::string_view line, int values, double* out, std::size_t stride);

}  // namespace velix
