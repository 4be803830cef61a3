// One input file read in pieces, so that a large file is never held whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "input/input_limits.h"

namespace velix {

class FileStream {
 public:
  // Opens the file `file` (a regular file, or a pipe read as a stream),
  // refusing one larger than `limit` before reading it. Throws "cannot open"
  // or "too large".
  FileStream(std::string file, const SizeLimit& limit);

  // Appends up to `most` further bytes of the file to `out`: how many, 0 at
  // its end. Throws "cannot read", or "too large" as soon as the file (a pipe,
  // or a file that grows) has given more than its limit.
  std::size_t read_into(std::string& out, std::size_t most);

 private:
  std::string file_;
  SizeLimit limit_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> handle_;
  std::uint64_t given_ = 0;
};

}  // namespace velix
