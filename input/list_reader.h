// Free-format reading of an input file: lists of numbers and fixed text fields.
//
// A list begins on a new line; its values are separated by blanks, tabs,
// commas or line ends and may continue over several lines; the rest of its
// last line is skipped. A text field is the first few characters of one whole
// line. A carriage return before a line feed is ignored. Every fault throws a
// VelixError naming the file, the line and the offending text (quoted_text.h).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "input/file_stream.h"
#include "input/input_limits.h"

namespace velix {

// What is being read, for messages: a printf format with up to two %d.
struct Item {
  const char* format;
  int a = 0;
  int b = 0;
  std::string text() const;
};

class ListReader {
 public:
  // Reads the file named `name` (trailing blanks dropped) a piece at a time,
  // holding no more of it than the line being read needs; a missing or
  // unreadable file throws "cannot open" and creates nothing, one beyond
  // `limit` "too large". `role` says which file it is when the name is blank
  // ("model file"). A byte-order mark at the start is skipped.
  static ListReader open(std::string_view name, const std::string& role,
                         const SizeLimit& limit = settings_file_limit());
  // Reads `contents`, the whole text of a file named `file_name`.
  ListReader(std::string file_name, std::string contents);

  // Starts a new list on the next line; a list of no values still uses up a line.
  void begin_list(const Item& item);
  double real(const Item& item);
  int integer(const Item& item);

  // One value as a list of its own.
  double real_list(const Item& item) {
    begin_list(item);
    return real(item);
  }
  int integer_list(const Item& item) {
    begin_list(item);
    return integer(item);
  }

  // The first `width` characters of the next line, blank-padded.
  std::string text(int width, const Item& item);

  // The whole line whose first characters the last text() gave.
  std::string_view line_of_text() const { return std::string_view(data_).substr(text_start_, text_length_); }
  // How many values of the current list were read on its current line, and
  // how many numbers follow them there (up to the first token that is not a
  // number, where a comment starts): values the list leaves unread.
  int values_on_line() const { return values_on_line_; }
  int numbers_left_on_line() const;

  // The line of the value (or text) read last: where a check points to.
  int line() const { return line_; }
  const std::string& file_name() const { return file_; }

 private:
  [[noreturn]] void fail(const std::string& kind, const std::string& what) const;
  [[noreturn]] void fail_end_of_file(const Item& item) const;
  void next_line();
  // Reads on until the line at pos_ is held whole, with its line feed, or the
  // file has ended; what lies before pos_ is let go.
  void hold_line();
  void start_line();
  std::string_view next_token(const Item& item);

  std::string file_;
  std::unique_ptr<FileStream> stream_;  // the rest of the file; empty once it has ended
  std::string data_;                    // the part of the file held, from the line being read
  std::size_t pos_ = 0;                 // next character to look at
  int line_ = 0;                        // line of pos_ (1-based), 0 before the first list
  bool comma_pending_ = false;
  int values_on_line_ = 0;
  std::size_t text_start_ = 0, text_length_ = 0;  // the line of the last text()
};

// What a token of a list is as a real number, as real() reads it: a number
// has the form [sign] digits [. digits] | [sign] . digits, then
// [E|e|D|d [sign] digits], with D and d read as E, and its value goes to
// `value`; one with a D or d of 128 characters or more is too long, one beyond
// the range of a double out of range.
enum class RealToken { number, not_a_number, too_long, out_of_range };
RealToken real_of_token(std::string_view token, double& value);

// The name with its trailing blanks dropped, as a file is opened by it.
std::string trimmed_name(std::string_view name);

}  // namespace velix
