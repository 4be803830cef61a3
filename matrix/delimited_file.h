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

// The separator the header line shows: a tab where it holds one, else a
// comma where it holds one, else a tab.
char separator_of(const std::string& header_line);

// The text without the blanks around it.
std::string trim_blanks(const std::string& text);

// The cell's number, blanks around it and a leading + allowed; false when
// it holds no finite number.
bool parse_number_cell(const std::string& cell, double& value);

// The cell's text as a message quotes it, cut to 40 characters.
std::string quoted_cell(const std::string& cell);

}  // namespace velix
