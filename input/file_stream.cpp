/*
 * Hands out one input file piece by piece while keeping count of the bytes given. The constructor
 * checks kind and size and opens the file; read_into is then called until it returns 0, with the
 * caller owning the text and free to drop what it has used. The handle closes with the object.
 */
#include "input/file_stream.h"

#include <sys/stat.h>

#include <cerrno>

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

// The name is moved into file_, so the body must use the member and not the parameter. The handle
// starts out null, and fclose is not called on a null one.
FileStream::FileStream(std::string file, const SizeLimit& limit)
    : file_(std::move(file)), limit_(limit), handle_(nullptr, std::fclose) {
  struct stat before {};
  errno = 0;
  if (::stat(file_.c_str(), &before) != 0) throw VelixError("cannot open", file_, 0, system_reason());
  require_readable_kind(file_, before.st_mode);
  errno = 0;
  handle_.reset(std::fopen(file_.c_str(), "rb"));
  if (!handle_) throw VelixError("cannot open", file_, 0, system_reason());
  struct stat opened {};
  if (::fstat(fileno(handle_.get()), &opened) != 0) throw VelixError("cannot read", file_, 0, system_reason());
  require_readable_kind(file_, opened.st_mode);
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  // Only a regular file has a size to test here; a pipe is held to the limit by read_into.
  if (S_ISREG(opened.st_mode) && size > limit_.bytes) too_large(file_, std::to_string(size), limit_);
}

// Text already in `out` stays: with 100 bytes there, `most` 50 and 20 read, it grows to 150 and is
// cut back to 120. `most` must be above 0, or the result looks like the end of the file.
std::size_t FileStream::read_into(std::string& out, std::size_t most) {
  const std::size_t before = out.size();
  out.resize(before + most);
  errno = 0;
  const std::size_t got = std::fread(out.data() + before, 1, most, handle_.get());
  out.resize(before + got);
  // Bytes that came before an error are handed over first; a call that gets none throws.
  if (got == 0 && std::ferror(handle_.get())) throw VelixError("cannot read", file_, 0, system_reason());
  given_ += got;
  // The limit holds for the sum over all calls, and by now the bytes are already in `out`.
  if (given_ > limit_.bytes) too_large(file_, "more than " + std::to_string(limit_.bytes), limit_);
  return got;
}

}  // namespace velix
