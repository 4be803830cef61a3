// The one tab-separated form of the files VELIX writes and reads back
// (input/probes.tsv, levels.tsv, excluded.tsv and the tables): one record a
// line, cells between tabs. A text cell is written as it is, with TEXT_MARK
// before it where a spreadsheet would run it (core/spreadsheet_text.h), and
// inside double quotes, each quote doubled, when it holds a tab, a line end
// or a double quote; numbers in their shortest round-trip form
// (core/round_trip_text.h), NA where not finite. Reading undoes exactly that,
// so that any text (an ID with quotes, tabs, line ends, '#' or any byte)
// comes back as it was written; R's read.delim and spreadsheets read the
// same cells.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velix {

// Appends `value` as std::to_chars writes it (shortest round trip), or NA.
void put_tsv_number(std::string& out, double value);

// Appends a text cell as described above.
void put_tsv_text(std::string& out, std::string_view text);

// The records of tab-separated text written so, in order. A CR before a line
// end outside quotes is taken off (a file saved with CRLF line ends).
class TsvRecords {
 public:
  explicit TsvRecords(std::string_view text) : text_(text) {}

  // The next record's cells, unquoted and without their text mark; false at
  // the end of the text. `cells` keeps its storage from one call to the next.
  bool next(std::vector<std::string>& cells);

  // The file line the last record read starts on, 1 for the first.
  int line() const { return line_; }

 private:
  // The rest of a cell up to its tab or line end, appended to `cell`; returns
  // the tab, or a line feed at a line end and at the end of the text.
  char read_plain(std::string& cell);
  // A quoted cell's text, from its opening quote to its closing one.
  void read_quoted(std::string& cell);

  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 0, next_line_ = 1;
};

// The whole text of `file`; nothing when it cannot be opened. Throws a
// VelixError naming the file when it opens but cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace velix
