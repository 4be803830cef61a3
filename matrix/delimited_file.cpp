/*
 * Turns a plain or gzip-compressed table into rows in three layers. LineSource unpacks bytes into
 * a 64 KB buffer and cuts them into physical lines; RecordSource drops blank lines and a series
 * matrix's "!" lines, finds the separator and joins the lines of an open quoted field;
 * split_delimited cuts a record into cells. read_delimited runs the three for each row,
 * read_delimited_batches leaves splitting the rows after the header to its callee, and
 * read_series_lines works on physical lines directly. set_row_cells must follow the header's split
 * before another record is read, as it bounds the later rows.
 */
#include "matrix/delimited_file.h"

#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/analysis_state.h"
#include "core/exact_decimal.h"
#include "core/quoted_text.h"
#include "core/table_memory.h"
#include "core/velix_error.h"

namespace velix {
namespace {

// The physical lines of a file, plain or gzip-compressed, without their line ends.
class LineSource {
 public:
  explicit LineSource(const std::string& file) : file_(file) {
    errno = 0;
    handle_ = gzopen(file.c_str(), "rb");
    if (!handle_) throw VelixError("cannot open", file, 0, "cannot open the file: " + system_reason());
    std::error_code unknown;
    const std::uintmax_t bytes = std::filesystem::file_size(file, unknown);
    file_bytes_ = unknown ? 0 : bytes;
  }
  ~LineSource() { gzclose(handle_); }
  LineSource(const LineSource&) = delete;
  LineSource& operator=(const LineSource&) = delete;

  // The next line into `line`, which with `held` bytes held before it (the
  // record's earlier lines) may not pass `bound` bytes; false at the end of
  // the file.
  bool next(std::string& line, std::size_t held, std::size_t bound) {
    line.clear();
    for (;;) {
      // At the end of the file a last line without a line feed is still handed out; an empty
      // remainder ends the reading.
      if (at_ == filled_ && !refill()) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return !line.empty();
      }
      const char* start = buffer_.get() + at_;
      const char* stop = static_cast<const char*>(std::memchr(start, '\n', filled_ - at_));
      const std::size_t length = stop ? static_cast<std::size_t>(stop - start) : filled_ - at_;
      // Checked before the piece is appended, so a file without line feeds is refused without
      // first being held whole.
      if (held + line.size() + length > bound) refuse_long_line(held, bound);
      if (!stop) {
        // No line feed in the rest of the buffer: the piece is kept and the search goes on in the
        // next fill.
        line.append(start, filled_ - at_);
        at_ = filled_;
        continue;
      }
      line.append(start, static_cast<std::size_t>(stop - start));
      at_ += static_cast<std::size_t>(stop - start) + 1;
      // Taken off the joined line, since the carriage return may have ended one buffer and the
      // line feed begun the next.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
  }
  int line_number() const { return lines_; }
  // The share of the file's bytes (compressed ones for a gzip-compressed
  // file) read so far; 0 where it cannot be told.
  double share_read() const {
    // gzoffset counts bytes of the file as stored, buffered ones included, so it compares with the
    // file size even for compressed data; it is -1 on failure.
    const auto offset = gzoffset(handle_);
    return file_bytes_ > 0 && offset > 0 ? static_cast<double>(offset) / static_cast<double>(file_bytes_) : 0.0;
  }
  // next does not count, so the caller calls this after each line it gets; while next runs, the
  // line being read is therefore lines_ + 1. The test comes before the increment, so the count
  // never passes MAX_COUNT.
  void count_line() {
    if (lines_ == MAX_COUNT)
      throw VelixError("too large", file_, lines_,
                       "the file has more than " + std::to_string(MAX_COUNT) + " lines, more than a matrix can hold");
    ++lines_;
  }

 private:
  [[noreturn]] void refuse_long_line(std::size_t held, std::size_t bound) const {
    const bool header = bound == MAX_HEADER_BYTES;
    throw VelixError("too large", file_, lines_ + 1,
                     std::string(header     ? "the header line"
                                 : held > 0 ? "the row (its quoted field spans lines)"
                                            : "the row") +
                         " is longer than " + memory_text(bound) +
                         (header ? ", the most a header may hold"
                                 : ", the room of a row of this header's cells (64 KB and 1 KB a cell)") +
                         ": is the file a table of one probe or sample a line?");
  }

  bool refill() {
    const int n = gzread(handle_, buffer_.get(), static_cast<unsigned>(size_));
    if (n < 0) {
      int code = 0;
      const char* reason = gzerror(handle_, &code);
      throw VelixError("read error", file_, lines_, std::string("cannot read the file: ") + reason);
    }
    if (n == 0) {
      // A compressed stream cut short also ends in a read of 0 bytes, after what could be
      // unpacked; the error code tells it from a true end.
      int code = Z_OK;
      gzerror(handle_, &code);
      if (code == Z_BUF_ERROR)
        throw VelixError("read error", file_, lines_ + 1,
                         "the compressed data stop before their end: the file is cut short; copy or download it again");
    }
    at_ = 0;
    filled_ = static_cast<std::size_t>(n);
    return n > 0;
  }

  std::string file_;
  gzFile handle_ = nullptr;
  static constexpr std::size_t size_ = 1 << 16;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(size_);
  std::size_t at_ = 0, filled_ = 0;
  std::uintmax_t file_bytes_ = 0;
  int lines_ = 0;
};

}  // namespace

// The text a,"b,""c""",d gives the cells a, then b,"c", then d: the comma inside quotes is kept
// and the doubled quote becomes one. An empty text gives one empty cell.
bool split_delimited(std::string_view text, char separator, std::vector<std::string>& cells) {
  cells.clear();
  cells.emplace_back();
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"')
        cells.back() += c;
      else if (i + 1 < text.size() && text[i + 1] == '"')
        cells.back() += '"', ++i;
      else
        quoted = false;
    } else if (c == '"' && cells.back().find_first_not_of(' ') == std::string::npos) {
      // A quote opens a field only where nothing but spaces stands before it in the cell, and
      // these are dropped. In 5" long the quote follows text and stays a plain character.
      cells.back().clear();
      quoted = true;
    } else if (c == separator) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return !quoted;
}

namespace {

bool is_blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// Forms a spreadsheet saves that are not text of one byte a character: a
// workbook (.xlsx is a zip archive, .xls an OLE file) and UTF-16 text.
void refuse_spreadsheet_forms(const std::string& file, int line_number, const std::string& first_line) {
  if (first_line.rfind("PK\x03\x04", 0) == 0 || first_line.rfind("\xD0\xCF\x11\xE0", 0) == 0)
    throw VelixError("invalid input", file, line_number,
                     "the file is a spreadsheet workbook (.xlsx or .xls), not text: save it from the spreadsheet as "
                     "tab-separated text, with decimal points");
  if (first_line.rfind("\xFF\xFE", 0) == 0 || first_line.rfind("\xFE\xFF", 0) == 0)
    throw VelixError("invalid input", file, line_number,
                     "the file is UTF-16 text (as a spreadsheet's \"Unicode Text\" is saved); VELIX reads UTF-8 or "
                     "ASCII: save it as tab-separated text in UTF-8");
}

// The records of a delimited file, the header first, blank lines and a
// series matrix's "!" lines left out: a record is a line, or the lines of a
// quoted field that spans several.
class RecordSource {
 public:
  explicit RecordSource(const std::string& file) : file_(file), source_(file) {}

  // The next record's text into `record`, and its first line, the separator
  // and the file's form into `row` (not its cells); false at the end.
  bool next(std::string& record, DelimitedRow& row) {
    while (source_.next(line_, 0, bound_)) {
      source_.count_line();
      if (first_) {
        // The mark must go before the tests below: with it in front, a blank line would not count
        // as blank and a "!" would not be the first character.
        if (line_.rfind("\xEF\xBB\xBF", 0) == 0) line_.erase(0, 3);
        refuse_spreadsheet_forms(file_, source_.line_number(), line_);
        if (is_blank(line_)) continue;
        first_ = false;
        series_matrix_ = line_[0] == '!';
      }
      if (is_blank(line_) || (series_matrix_ && line_[0] == '!')) continue;
      if (separator_ == 0) {
        separator_ = separator_of(line_);
        // separator_of also answers tab when it found neither separator, so a header a;b;c is
        // caught here, while a single column name without a semicolon passes.
        if (separator_ == '\t' && line_.find('\t') == std::string::npos && line_.find(';') != std::string::npos)
          throw VelixError("invalid input", file_, source_.line_number(),
                           "the header line is separated by semicolons; VELIX reads tab- or comma-separated files: "
                           "save the file as tab-separated text, with decimal points");
      }
      row.line = source_.line_number();
      row.separator = separator_;
      row.series_matrix = series_matrix_;
      record = line_;
      // A record without a quote is whole; one with a quote may go on.
      while (record.find('"') != std::string::npos && !split_delimited(record, separator_, scratch_)) {
        // The held size counts the record so far and the line feed about to be added, so the bound
        // holds for the whole record and not line by line.
        if (!source_.next(line_, record.size() + 1, bound_))
          throw VelixError("invalid input", file_, row.line, "a quoted field that starts on this line is never closed");
        source_.count_line();
        record += '\n';
        record += line_;
      }
      return true;
    }
    return false;
  }

  double share_read() const { return source_.share_read(); }

  // The header's cells set the room of every later row.
  void set_row_cells(std::size_t header_cells) {
    // A header of 100 cells gives later rows 65536 + 1024 x 100 = 167936 bytes.
    if (bound_ == MAX_HEADER_BYTES) bound_ = ROW_BYTES + ROW_BYTES_PER_CELL * header_cells;
  }

 private:
  std::string file_;
  LineSource source_;
  std::string line_;
  std::vector<std::string> scratch_;
  std::size_t bound_ = MAX_HEADER_BYTES;
  char separator_ = 0;
  bool first_ = true, series_matrix_ = false;
};

}  // namespace

char separator_of(const std::string& header_line) {
  if (header_line.find('\t') != std::string::npos) return '\t';
  if (header_line.find(',') != std::string::npos) return ',';
  return '\t';
}

std::string trim_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

bool parse_number_cell(std::string_view cell, double& value) {
  std::size_t first = cell.find_first_not_of(' ');
  const std::size_t last = cell.find_last_not_of(' ');
  if (first == std::string::npos) return false;
  if (read_exact_decimal(cell.substr(first, last + 1 - first), value, false)) return true;
  // from_chars takes no leading plus sign, so it is stepped over first.
  if (cell[first] == '+') ++first;
  const char* begin = cell.data() + first;
  const char* end = cell.data() + last + 1;
  const auto [stop, error] = std::from_chars(begin, end, value);
  // from_chars stops at the first character it cannot use, so 12a is refused by the test of stop;
  // inf and nan are read as numbers and refused by isfinite. value may have been written even when
  // the result is false.
  return error == std::errc() && stop == end && std::isfinite(value);
}

std::string quoted_cell(const std::string& cell) { return quoted_input(cell); }

void read_delimited(const std::string& file, const std::function<void(const DelimitedRow&)>& take) {
  RecordSource source(file);
  DelimitedRow row;
  std::string record;
  while (source.next(record, row)) {
    split_delimited(record, row.separator, row.cells);
    source.set_row_cells(row.cells.size());
    take(row);
  }
}

void read_delimited_batches(const std::string& file, const DelimitedBatching& batching,
                            const std::function<void(const DelimitedRow&)>& take_header,
                            const std::function<void(const DelimitedBatch&)>& take_batch) {
  RecordSource source(file);
  DelimitedRow header;
  std::string record;
  if (!source.next(record, header)) return;
  split_delimited(record, header.separator, header.cells);
  source.set_row_cells(header.cells.size());
  take_header(header);
  DelimitedBatch batch;
  batch.separator = header.separator;
  // A row is added only while the text is below batching.bytes, so this room holds the fullest
  // batch without the text being moved.
  batch.text.reserve(batching.bytes + ROW_BYTES + ROW_BYTES_PER_CELL * header.cells.size());
  DelimitedRow row;
  for (bool more = true; more;) {
    batch.text.clear();
    batch.ends.clear();
    batch.lines.clear();
    try {
      // more turns false only when the source has no further record, not when a limit ends the
      // batch. 40000 short rows at the default 16384 come as 16384, 16384 and 7232.
      while (batch.size() < batching.rows && batch.text.size() < batching.bytes && (more = source.next(record, row))) {
        batch.text += record;
        batch.ends.push_back(batch.text.size());
        batch.lines.push_back(row.line);
      }
    } catch (const VelixError&) {
      take_batch(batch);  // a fault in the rows before comes first, as when read one by one
      throw;
    }
    batch.share_read = source.share_read();
    if (batch.size() > 0) take_batch(batch);
  }
}

void read_series_lines(const std::string& file, const std::function<void(const DelimitedRow&)>& take) {
  LineSource source(file);
  DelimitedRow row;
  row.series_matrix = true;
  row.separator = '\t';
  std::string line;
  bool first = true;
  while (source.next(line, 0, MAX_HEADER_BYTES)) {  // a !Sample_ line holds every sample
    source.count_line();
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (is_blank(line)) continue;
    if (line[0] != '!' || line.rfind("!series_matrix_table_begin", 0) == 0) return;
    first = false;
    row.line = source.line_number();
    if (!split_delimited(line, '\t', row.cells))
      throw VelixError("invalid input", file, row.line, "a quoted field on this line is never closed");
    take(row);
  }
}

}  // namespace velix
