/*
 * Writes an output file through a buffered stdio stream and turns each failed write into a
 * VelixError. The constructor settles which kind of file it is: for a result file the descriptor
 * comes from create_partial, and put() then keeps a running size and hash that close() hands back
 * to the folder. Callers need close() to learn whether the last buffered bytes arrived, since the
 * destructor closes the stream without reporting anything.
 */
#include "core/output_file.h"

#include <unistd.h>

#include <cerrno>

#include "core/banner.h"
#include "core/result_folder.h"
#include "core/velix_error.h"

namespace velix {

OutputFile::OutputFile(std::string name) : OutputFile(nullptr, std::move(name)) {}

OutputFile::OutputFile(ResultFolder* results, std::string name) : name_(std::move(name)), hash_(FNV_START) {
  if (const std::optional<std::string> result = results ? results->result_name(name_) : std::nullopt) {
    const int fd = results->create_partial(*result, name_);
    errno = 0;
    handle_ = fdopen(fd, "w");
    if (!handle_) {
      // Taken before ::close, which may overwrite errno.
      const std::string reason = system_reason();
      ::close(fd);
      throw VelixError("cannot create", name_, 0, reason);
    }
    folder_ = results;
    result_ = *result;
  } else {
    errno = 0;
    handle_ = std::fopen(name_.c_str(), "w");
    if (!handle_) throw VelixError("cannot create", name_, 0, system_reason());
  }
  std::setvbuf(handle_, nullptr, _IOFBF, 1 << 16);
}

OutputFile::~OutputFile() {
  if (handle_) std::fclose(handle_);
}

void OutputFile::fail() {
  std::string reason = system_reason();
  if (handle_) std::fclose(handle_);
  // Cleared so that the destructor does not close the stream a second time.
  handle_ = nullptr;
  throw VelixError("write error", name_, 0, reason);
}

void OutputFile::put(const char* bytes, std::size_t n) {
  if (std::fwrite(bytes, 1, n, handle_) != n) fail();
  if (folder_) hash_ = continue_hash(hash_, bytes, n);
  size_ += n;
}

void OutputFile::line(std::string_view text) {
  errno = 0;
  put(text.data(), text.size());
  put("\n", 1);
}

void OutputFile::text(std::string_view text) {
  errno = 0;
  put(text.data(), text.size());
}

void OutputFile::close() {
  if (!handle_) return;
  errno = 0;
  if (std::fflush(handle_) != 0) fail();
  std::FILE* handle = handle_;
  // Cleared before fclose, because a stream is gone even when fclose fails; a second close() then
  // returns at once.
  handle_ = nullptr;
  if (std::fclose(handle) != 0) throw VelixError("write error", name_, 0, system_reason());
  if (folder_) folder_->closed(result_, size_, hash_);
}

void write_banner(OutputFile& file) {
  for (std::string_view text : BANNER) file.line(text);
}

void make_output_folder_for(ResultFolder* results, const std::filesystem::path& folder) {
  // "x" serves as a file name inside the folder, since result_name judges files; parent_path()
  // takes it off again, and leaves nothing when the folder is the results folder itself.
  if (const std::optional<std::string> inner = results ? results->result_name((folder / "x").string()) : std::nullopt) {
    const std::filesystem::path sub = std::filesystem::path(*inner).parent_path();
    if (!sub.empty()) results->subfolder(sub.string(), true);
    return;
  }
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  if (failure)
    throw VelixError("write error", folder.string(), 0, folder.string() + ": cannot create: " + failure.message());
}

}  // namespace velix
