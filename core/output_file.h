// An output file of the run: created (or replaced) in the working directory,
// written line by line, closed with its final flush checked. Any failure
// throws a VelixError naming the file and the system's reason. While the
// process holds a ResultFolder, a file of that folder (named without a
// folder, or by a path into it) is a result file: written there under its
// partial name, never through a link, and moved into place by commit().
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace velix {

class ResultFolder;

class OutputFile {
 public:
  explicit OutputFile(std::string name);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes `text` and a line end.
  void line(std::string_view text);
  // Writes `text` as it is: whole lines, each with its line end.
  void text(std::string_view text);
  void close();
  const std::string& name() const { return name_; }

 private:
  void put(const char* bytes, std::size_t n);
  [[noreturn]] void fail();
  std::string name_;
  std::FILE* handle_ = nullptr;
  ResultFolder* folder_ = nullptr;  // with result_: where the file is a result file
  std::string result_;
  std::uint64_t size_ = 0, hash_;
};

// The five lines that head every result file.
void write_banner(OutputFile& file);

// Makes the folder `folder` for output files where it is missing: inside a
// held ResultFolder as one of its result folders, elsewhere as named.
// Throws VelixError naming it.
void make_output_folder_for(const std::filesystem::path& folder);

}  // namespace velix
