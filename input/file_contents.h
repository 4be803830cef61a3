// The whole contents of one input file, read at once.
#pragma once

#include <string>

#include "input/input_limits.h"

namespace velix {

// Reads the file `file` (a regular file, or a pipe read as a stream) whole,
// refusing one larger than `limit` before reading it (a pipe as soon as it
// has given more). Throws "cannot open", "cannot read" or "too large".
std::string read_file_contents(const std::string& file, const SizeLimit& limit);

}  // namespace velix
