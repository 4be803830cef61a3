/*
 * Decides by a cell's first character whether it is written with the mark, scanning the whole cell
 * only after a sign, and takes off one leading mark when a cell is read back.
 */
#include "core/spreadsheet_text.h"

namespace velix {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [+-]digits[.digits][(e|E)[+-]digits], or with digits only after the point.
bool is_plain_number(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i - from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // Digits on either side of the point will do: "-.5" and "-5." pass, "-." does not.
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  // Anything left over makes it text: "-1+2" stops at index 2 of 4.
  return i == text.size();
}

}  // namespace

bool needs_text_mark(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=':
    case '@':
    case '\t':
    case '\r':
    case TEXT_MARK: return true;
    case '+':
    case '-': return !is_plain_number(text);
    default: return false;
  }
}

std::string_view without_text_mark(std::string_view cell) {
  return !cell.empty() && cell.front() == TEXT_MARK ? cell.substr(1) : cell;
}

}  // namespace velix
