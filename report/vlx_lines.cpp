/*
 * Loads a result file as lines and turns pieces of a line into numbers. fixed_field and words cut
 * out views that point into the text they are given, so that text must outlive them. vlx_value and
 * vlx_count both rest on vlx_number, and these three answer with nothing for text they cannot
 * read, while file errors and the two fail methods throw.
 */
#include "report/vlx_lines.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "core/exact_decimal.h"
#include "core/velix_error.h"

namespace velix {

void VlxLines::fail(std::size_t index, const std::string& what) const {
  throw VelixError("invalid input", file, static_cast<int>(index) + 1, what);
}

void VlxLines::fail_whole(const std::string& what) const { throw VelixError("invalid input", file, 0, what); }

VlxLines read_vlx_lines(const std::filesystem::path& file) {
  VlxLines result{file.string(), {}};
  std::ifstream in(file, std::ios::binary);
  if (!in) throw VelixError("cannot open", result.file, 0, system_reason());
  for (std::string line; std::getline(in, line);) {
    // Binary mode can leave the carriage return of a CR LF line end in place, so one is dropped
    // here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    result.lines.push_back(std::move(line));
  }
  // getline ends the loop both at the end of the file and on a failed read; bad() tells the two
  // apart.
  if (in.bad()) throw VelixError("read error", result.file, 0, system_reason());
  return result;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t at = 0;
  while (true) {
    at = text.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) return result;
    const auto end = text.find_first_of(" \t", at);
    result.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return result;
    at = end;
  }
}

std::optional<double> vlx_number(std::string_view text) {
  double exact = 0.0;
  if (read_exact_decimal(trimmed(text), exact, false)) return exact;  // most numbers, at a fraction of strtod's cost
  std::string word(trimmed(text));
  if (word.empty()) return std::nullopt;
  // 0.12-100: a three-digit exponent written without its E.
  const auto sign = word.find_last_of("+-");
  // The last sign belongs to the exponent unless it leads the word: 0.12-100 becomes 0.12E-100,
  // while -0.5 and 0.12E-06 stay as they are.
  if (sign != std::string::npos && sign > 0 && word[sign - 1] != 'E' && word[sign - 1] != 'e') word.insert(sign, "E");
  char* end = nullptr;
  const double value = std::strtod(word.c_str(), &end);
  // The program writes asterisks, never "nan" or "inf", for what is not finite.
  if (end == word.c_str() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool is_asterisks(std::string_view text) {
  const std::string_view word = trimmed(text);
  return !word.empty() && word.find_first_not_of('*') == std::string_view::npos;
}

std::optional<double> vlx_value(std::string_view text) {
  if (is_asterisks(text)) return std::numeric_limits<double>::quiet_NaN();
  return vlx_number(text);
}

std::optional<int> vlx_count(std::string_view text, int low, int high) {
  const auto value = vlx_number(text);
  // Compared before the conversion, which is undefined out of int's range.
  if (!value || !(*value >= low && *value <= high) || *value != std::floor(*value)) return std::nullopt;
  return static_cast<int>(*value);
}

std::string_view fixed_field(std::string_view line, std::size_t index, std::size_t width) {
  const std::size_t at = index * width;
  // A line that ends before the field gives the same empty view as a blank field; substr would
  // throw for a start beyond the end. Index 2 of width 15 takes characters 30 to 44, counted from
  // 0.
  if (at >= line.size()) return {};
  return trimmed(line.substr(at, width));
}

}  // namespace velix
