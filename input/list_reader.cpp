#include "input/list_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

#include "core/exact_decimal.h"
#include "core/quoted_text.h"
#include "core/velix_error.h"

namespace velix {
namespace {

// How much of a file is read at a time.
constexpr std::size_t READ_PIECE = 1 << 20;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A carriage return counts as a line end only right before a line feed (or at
// the very end of the file).
bool is_line_end(std::string_view data, std::size_t pos) {
  if (pos >= data.size()) return true;
  if (data[pos] == '\n') return true;
  return data[pos] == '\r' && (pos + 1 == data.size() || data[pos + 1] == '\n');
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [sign] digits [. digits] | [sign] . digits, then [E|e|D|d [sign] digits];
// `d_exponent` tells whether the exponent letter is D or d.
bool is_real_syntax(std::string_view s, bool& d_exponent) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  d_exponent = false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    d_exponent = s[i] == 'D' || s[i] == 'd';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == s.size();
}

bool is_real_syntax(std::string_view s) {
  bool d_exponent = false;
  return is_real_syntax(s, d_exponent);
}

// The token without a leading plus, as the messages about its value quote it.
std::string_view unsigned_part(std::string_view token) { return token.substr(token.front() == '+' ? 1 : 0); }

// What a character means inside a token.
enum : unsigned char { ends_token = 1, carriage_return = 2, star = 4, slash = 8 };

constexpr std::array<unsigned char, 256> char_kinds() {
  std::array<unsigned char, 256> kinds{};
  for (unsigned char c : {' ', '\t', ',', '\n'}) kinds[c] = ends_token;
  kinds['\r'] = carriage_return;
  kinds['*'] = star;
  kinds['/'] = slash;
  return kinds;
}
constexpr std::array<unsigned char, 256> char_kind = char_kinds();

// A carriage return inside a token is a line end of the old Macintosh kind,
// which this reader does not take.
std::string lone_cr_hint(std::string_view token) {
  if (token.find('\r') == std::string_view::npos) return "";
  return " (a carriage return without a line feed: save the file with Unix or Windows line ends)";
}

}  // namespace

RealToken real_of_token(std::string_view token, double& value) {
  if (read_exact_decimal(token, value, true)) return RealToken::number;
  bool d_exponent = false;
  if (!is_real_syntax(token, d_exponent)) return RealToken::not_a_number;
  // from_chars takes neither a leading plus nor the exponent letters D and d.
  token = unsigned_part(token);
  char buffer[128];
  const char* first = token.data();
  if (d_exponent) {
    if (token.size() >= sizeof buffer) return RealToken::too_long;
    for (std::size_t i = 0; i < token.size(); ++i) buffer[i] = (token[i] == 'D' || token[i] == 'd') ? 'e' : token[i];
    first = buffer;
  }
  auto [end, error] = std::from_chars(first, first + token.size(), value);
  if (error != std::errc() || end != first + token.size()) return RealToken::out_of_range;
  return RealToken::number;
}

std::string Item::text() const {
  char buffer[200];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

std::string trimmed_name(std::string_view name) {
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] == ' ') --end;
  return std::string(name.substr(0, end));
}

ListReader ListReader::open(std::string_view name, const std::string& role, const SizeLimit& limit) {
  std::string file = trimmed_name(name);
  if (file.empty()) throw VelixError("cannot open", "", 0, "no " + role + " name was given");
  ListReader reader(file, "");
  reader.stream_ = std::make_unique<FileStream>(std::move(file), limit);
  reader.hold_line();
  // Spreadsheets start a UTF-8 file with a byte-order mark; it does not belong to the first line.
  if (reader.data_.starts_with("\xEF\xBB\xBF")) reader.pos_ = 3;
  return reader;
}

ListReader::ListReader(std::string file_name, std::string contents)
    : file_(std::move(file_name)), data_(std::move(contents)) {
  if (data_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

void ListReader::hold_line() {
  if (!stream_) return;
  std::size_t searched = pos_;
  while (data_.find('\n', searched) == std::string::npos) {
    if (pos_ > 0) {
      data_.erase(0, pos_);
      pos_ = 0;
      text_start_ = text_length_ = 0;
    }
    searched = data_.size();
    if (stream_->read_into(data_, READ_PIECE) == 0) {
      stream_.reset();
      return;
    }
  }
}

void ListReader::fail(const std::string& kind, const std::string& what) const {
  throw VelixError(kind, file_, line_, what);
}

void ListReader::fail_end_of_file(const Item& item) const {
  int last_line = line_ - 1;  // line_ is the line that is not there
  throw VelixError("end of file", file_, 0,
                   "the file ends after line " + std::to_string(last_line) + ", before " + item.text());
}

// Moves to the start of the next line, skipping what is left of this one.
void ListReader::next_line() {
  while (pos_ < data_.size() && data_[pos_] != '\n') ++pos_;
  if (pos_ < data_.size()) ++pos_;
  ++line_;
  values_on_line_ = 0;
  hold_line();
}

int ListReader::numbers_left_on_line() const {
  int count = 0;
  for (std::size_t pos = pos_;;) {
    while (pos < data_.size() && (is_blank(data_[pos]) || data_[pos] == ',')) ++pos;
    if (is_line_end(data_, pos)) return count;
    const std::size_t start = pos;
    while (!is_line_end(data_, pos) && !is_blank(data_[pos]) && data_[pos] != ',') ++pos;
    if (!is_real_syntax(std::string_view(data_).substr(start, pos - start))) return count;
    ++count;
  }
}

// Every list and text starts on a line of its own: the first one on line 1,
// each later one after the rest of the line where the last item ended.
void ListReader::start_line() {
  if (line_ == 0)
    line_ = 1;
  else
    next_line();
}

void ListReader::begin_list(const Item& item) {
  start_line();
  if (pos_ >= data_.size()) fail_end_of_file(item);
  comma_pending_ = true;  // a comma before the first value is an empty value
}

std::string_view ListReader::next_token(const Item& item) {
  for (;;) {
    while (pos_ < data_.size() && is_blank(data_[pos_])) ++pos_;
    if (is_line_end(data_, pos_)) {
      next_line();
      if (pos_ >= data_.size()) fail_end_of_file(item);
      continue;
    }
    if (data_[pos_] == ',') {
      if (comma_pending_)
        fail("unsupported form",
             "an empty value (two commas with nothing between) is not supported, while reading " + item.text());
      comma_pending_ = true;
      ++pos_;
      continue;
    }
    break;
  }
  // One scan finds the token's end and notes the characters that need a
  // second look, so a plain number is looked at once before it is parsed.
  const std::size_t start = pos_;
  unsigned seen = 0;
  for (; pos_ < data_.size(); ++pos_) {
    const unsigned kind = char_kind[static_cast<unsigned char>(data_[pos_])];
    if ((kind & ends_token) || ((kind & carriage_return) && is_line_end(data_, pos_))) break;
    seen |= kind;
  }
  comma_pending_ = false;
  ++values_on_line_;
  std::string_view token(data_.data() + start, pos_ - start);
  if (seen & star)
    fail("unsupported form",
         quoted_input(token) + ": a repeat count (r*value) is not supported, while reading " + item.text());
  if (seen & slash)
    fail("unsupported form", quoted_input(token) + ": a slash is not supported, while reading " + item.text());
  return token;
}

double ListReader::real(const Item& item) {
  const std::string_view token = next_token(item);
  double value = 0.0;
  switch (real_of_token(token, value)) {
    case RealToken::number: break;
    case RealToken::not_a_number:
      fail("malformed value",
           quoted_input(token) + " is not a number" + lone_cr_hint(token) + ", while reading " + item.text());
    case RealToken::too_long:
      fail("malformed value", quoted_input(unsigned_part(token)) + " is too long, while reading " + item.text());
    case RealToken::out_of_range:
      fail("malformed value",
           quoted_input(unsigned_part(token)) + " is out of the range of numbers, while reading " + item.text());
  }
  return value;
}

int ListReader::integer(const Item& item) {
  std::string_view token = next_token(item);
  std::size_t i = (!token.empty() && (token[0] == '+' || token[0] == '-')) ? 1 : 0;
  bool digits_only = i < token.size();
  for (std::size_t k = i; k < token.size(); ++k) digits_only = digits_only && is_digit(token[k]);
  if (!digits_only)
    fail("malformed value",
         quoted_input(token) + " is not a whole number" + lone_cr_hint(token) + ", while reading " + item.text());
  std::string_view digits = token.substr(token[0] == '+' ? 1 : 0);
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size())
    fail("malformed value", quoted_input(token) + " is too large for a whole number, while reading " + item.text());
  return value;
}

std::string ListReader::text(int width, const Item& item) {
  start_line();
  if (pos_ >= data_.size()) fail_end_of_file(item);
  std::size_t end = pos_;
  while (!is_line_end(data_, end)) ++end;
  text_start_ = pos_;
  text_length_ = end - pos_;
  std::string field(data_, pos_, std::min<std::size_t>(end - pos_, static_cast<std::size_t>(width)));
  field.resize(static_cast<std::size_t>(width), ' ');
  return field;
}

}  // namespace velix
