// An output file of the run: created (or replaced) as named, written line by
// line, closed with its final flush checked. Any failure throws a VelixError
// naming the file and the system's reason.
//
// A writer given the run's results folder (core/result_folder.h) makes its
// files through it: a file of that folder (named without a folder, or by a
// path into it or one of its result subfolders) is then a result file,
// written there under its partial name, never through a link, and moved into
// place by the folder's commit(). Nothing else sends a file there: a writer
// given no folder (nullptr) writes every file as named.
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
  // A file written as named.
  explicit OutputFile(std::string name);
  // A result file of `results` when it names one; as named when it does not,
  // or when `results` is nullptr.
  OutputFile(ResultFolder* results, std::string name);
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

// Makes the folder `folder` for output files where it is missing: inside
// `results` as one of its result folders, elsewhere (or without `results`)
// as named. Throws VelixError naming it.
void make_output_folder_for(ResultFolder* results, const std::filesystem::path& folder);

}  // namespace velix
