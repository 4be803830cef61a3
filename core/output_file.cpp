#include "core/output_file.h"

#include <cerrno>

#include "core/banner.h"
#include "core/result_folder.h"
#include "core/velix_error.h"

namespace velix {

OutputFile::OutputFile(std::string name) : name_(std::move(name)) {
  ResultFolder* folder = ResultFolder::held();
  const bool result_file = folder != nullptr && name_.find('/') == std::string::npos;
  const std::string path = result_file ? folder->partial_path(name_) : name_;
  errno = 0;
  handle_ = std::fopen(path.c_str(), "w");
  if (!handle_) throw VelixError("cannot create", name_, 0, system_reason());
  std::setvbuf(handle_, nullptr, _IOFBF, 1 << 16);
}

OutputFile::~OutputFile() {
  if (handle_) std::fclose(handle_);
}

void OutputFile::fail() {
  std::string reason = system_reason();
  if (handle_) std::fclose(handle_);
  handle_ = nullptr;
  throw VelixError("write error", name_, 0, reason);
}

void OutputFile::line(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), handle_) != text.size() || std::fputc('\n', handle_) == EOF) fail();
}

void OutputFile::text(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), handle_) != text.size()) fail();
}

void OutputFile::close() {
  if (!handle_) return;
  errno = 0;
  if (std::fflush(handle_) != 0) fail();
  std::FILE* handle = handle_;
  handle_ = nullptr;
  if (std::fclose(handle) != 0) throw VelixError("write error", name_, 0, system_reason());
}

void write_banner(OutputFile& file) {
  for (std::string_view text : BANNER) file.line(text);
}

}  // namespace velix
