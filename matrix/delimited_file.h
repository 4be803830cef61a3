// A tab- or comma-separated text file as spreadsheets and R write them: the
// separator found in the header line, fields quoted with "..." (a doubled ""
// inside stands for one), a UTF-8 byte-order mark skipped, LF or CRLF line
// ends, gzip-compressed files read as they are. A series matrix, as the
// public expression archive serves it, opens with lines that start with "!"
// (!Series_..., !Sample_..., !series_matrix_table_begin) and ends with
// !series_matrix_table_end: its table is read, its "!" lines skipped.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velix {

struct DelimitedRow {
  int line = 0;                // the file line the row starts on
  char separator = 0;          // the file's separator
  bool series_matrix = false;  // the file is a series matrix
  std::vector<std::string> cells;
};

// The longest header line, and the room of a later row: a fixed part and a
// part per cell of the header. A line (or the lines of a quoted field that
// spans several) beyond its bound is refused before more of it is held; so is
// a file of more than MAX_COUNT lines. A gzip-compressed file is bounded by
// its text, as a plain file is.
inline constexpr std::size_t MAX_HEADER_BYTES = std::size_t{64} << 20;
inline constexpr std::size_t ROW_BYTES = std::size_t{64} << 10;
inline constexpr std::size_t ROW_BYTES_PER_CELL = 1024;

// Calls `take` for every row, the header first; blank lines are skipped. A
// header separated by semicolons (as spreadsheets with decimal commas save
// "CSV") is refused.
// The row's storage is reused from one call to the next.
// Throws a VelixError naming `file` when it cannot be read.
void read_delimited(const std::string& file, const std::function<void(const DelimitedRow&)>& take);

// Calls `take` for every "!" line of a series matrix before its table (its
// cells split at tabs, the first "!Sample_title" and so on), and stops at
// the table. A file that does not open with a "!" line gives none.
void read_series_lines(const std::string& file, const std::function<void(const DelimitedRow&)>& take);

// How many rows a batch of read_delimited_batches holds at most, and the
// bytes of text after which it ends sooner.
struct DelimitedBatching {
  std::size_t rows = 1 << 14;
  std::size_t bytes = std::size_t{4} << 20;
};

// The rows after the header, framed as read_delimited frames them but not
// split, so that other threads may split them (split_delimited).
struct DelimitedBatch {
  char separator = 0;
  std::string text;               // the rows' text, one after another
  std::vector<std::size_t> ends;  // [row]: where its text ends
  std::vector<int> lines;         // [row]: the file line it starts on
  double share_read = 0.0;        // of the file's bytes, the share read to its end (0: not known)

  std::size_t size() const { return ends.size(); }
  std::string_view row(std::size_t r) const {
    const std::size_t begin = r == 0 ? 0 : ends[r - 1];
    return std::string_view(text).substr(begin, ends[r] - begin);
  }
};

// Calls `take_header` with the header, split into cells, then `take_batch`
// with the rows in batches, in file order; the same checks and bounds as
// read_delimited. The batch's storage is reused from one call to the next.
void read_delimited_batches(const std::string& file, const DelimitedBatching& batching,
                            const std::function<void(const DelimitedRow&)>& take_header,
                            const std::function<void(const DelimitedBatch&)>& take_batch);

// Splits a row's text into `cells` at `separator` outside quotes, each quoted
// field unquoted; false when a quoted field is still open at its end.
bool split_delimited(std::string_view text, char separator, std::vector<std::string>& cells);

// The separator the header line shows: a tab where it holds one, else a
// comma where it holds one, else a tab.
char separator_of(const std::string& header_line);

// The text without the blanks around it.
std::string trim_blanks(std::string_view text);

// The cell's number, blanks around it and a leading + allowed; false when
// it holds no finite number.
bool parse_number_cell(std::string_view cell, double& value);

// The cell's text as a message quotes it, cut to 40 characters.
std::string quoted_cell(const std::string& cell);

}  // namespace velix
