// An output file of the run: created (or replaced) in the working directory,
// written line by line, closed with its final flush checked. Any failure
// throws a VelixError naming the file and the system's reason. While the
// process holds a ResultFolder, a file named without a folder is a result
// file: written there under its partial name, moved into place by commit().
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace velix {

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
  [[noreturn]] void fail();
  std::string name_;
  std::FILE* handle_ = nullptr;
};

// The five lines that head every result file.
void write_banner(OutputFile& file);

}  // namespace velix
