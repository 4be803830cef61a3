/*
 * Reads one input file into a string, after checking its kind and size. The kind is checked by
 * name before opening and again on the open handle, and a regular file's size is compared with the
 * limit before memory is taken for it. A pipe has no size to go by, so its bytes are counted as
 * they come. Each failure throws a VelixError that names the file.
 */
#include "input/file_contents.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/velix_error.h"

namespace velix {
namespace {

const char* kind_of_file(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

// Regular files and pipes are read; anything else (a directory, /dev/zero)
// is refused before a byte of it is read.
void require_readable_kind(const std::string& file, mode_t mode) {
  if (S_ISREG(mode) || S_ISFIFO(mode)) return;
  throw VelixError("cannot open", file, 0,
                   std::string("it is ") + kind_of_file(mode) + ", not a regular file or a pipe");
}

[[noreturn]] void too_large(const std::string& file, const std::string& size, const SizeLimit& limit) {
  throw VelixError("too large", file, 0, "the file holds " + size + " bytes; " + limit.rule);
}

}  // namespace

std::string read_file_contents(const std::string& file, const SizeLimit& limit) {
  struct stat before {};
  errno = 0;
  // Looked at before fopen, since merely opening a device can have effects.
  if (::stat(file.c_str(), &before) != 0) throw VelixError("cannot open", file, 0, system_reason());
  require_readable_kind(file, before.st_mode);
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> handle(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!handle) throw VelixError("cannot open", file, 0, system_reason());
  // The name may have come to mean another file between stat and fopen, so kind and size are taken
  // from the handle that is read.
  struct stat opened {};
  if (::fstat(fileno(handle.get()), &opened) != 0) throw VelixError("cannot read", file, 0, system_reason());
  require_readable_kind(file, opened.st_mode);
  const bool regular = S_ISREG(opened.st_mode);
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  if (regular && size > limit.bytes) too_large(file, std::to_string(size), limit);

  // One read of a regular file; the loop only matters for files that grow and for pipes.
  std::string contents(regular ? static_cast<std::size_t>(size) : 0, '\0');
  errno = 0;
  // Cuts the string to what came, as the file may have shrunk since fstat. For a pipe the string
  // is empty and this reads nothing.
  contents.resize(std::fread(contents.data(), 1, contents.size(), handle.get()));
  char chunk[1 << 16];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, handle.get())) > 0;) {
    // Tested before the chunk is added, so the contents never grow past the limit; exactly
    // limit.bytes is still accepted.
    if (contents.size() + got > limit.bytes) too_large(file, "more than " + std::to_string(limit.bytes), limit);
    contents.append(chunk, got);
  }
  // fread gives 0 both at the end and on an error; only ferror tells a whole file from a broken
  // read.
  if (std::ferror(handle.get())) throw VelixError("cannot read", file, 0, system_reason());
  return contents;
}

}  // namespace velix
