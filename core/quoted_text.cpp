#include "core/quoted_text.h"

#include <cstdio>

namespace velix {
namespace {

// The length of the valid UTF-8 sequence of two to four bytes at `s`, or 0.
std::size_t utf8_length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
  if (length == 0 || s.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// U+0080 to U+009F: control characters that terminals act on (U+009B starts
// an escape sequence), shown as their two bytes.
bool is_c1_control(std::string_view s) {
  return static_cast<unsigned char>(s[0]) == 0xC2 && static_cast<unsigned char>(s[1]) <= 0x9F;
}

void append_escaped(std::string& out, unsigned char c) {
  if (c == '\r')
    out += "\\r";
  else if (c == '\n')
    out += "\\n";
  else if (c == '\t')
    out += "\\t";
  else {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
    out += buffer;
  }
}

// Appends the character at text[pos] as shown; returns the bytes it took.
std::size_t append_shown(std::string& out, std::string_view text, std::size_t pos) {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
    return 1;
  }
  if (const std::size_t length = c >= 0x80 ? utf8_length(text.substr(pos)) : 0;
      length > 0 && !is_c1_control(text.substr(pos))) {
    out.append(text.substr(pos, length));
    return length;
  }
  append_escaped(out, c);
  return 1;
}

// The first `bytes` bytes of shown text, or fewer so as not to split a character.
std::string_view whole_characters(std::string_view shown, std::size_t bytes) {
  while (bytes > 0 && bytes < shown.size() && (static_cast<unsigned char>(shown[bytes]) & 0xC0) == 0x80) --bytes;
  return shown.substr(0, bytes);
}

}  // namespace

std::string quoted_input(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  for (int shown = 0; pos < text.size() && shown < QUOTED_CHARACTERS; ++shown) pos += append_shown(out, text, pos);
  if (pos < text.size()) out += "...";
  return out + "\"";
}

std::string shown_text(std::string_view text) {
  std::string shown;
  for (std::size_t pos = 0; pos < text.size();) pos += append_shown(shown, text, pos);
  return shown;
}

std::string message_text(std::string_view text) {
  const std::size_t head = MESSAGE_BYTES * 3 / 4, tail = MESSAGE_BYTES / 5;
  const std::string shown = shown_text(text);
  if (shown.size() <= MESSAGE_BYTES) return shown;
  const std::string_view begin = whole_characters(shown, head);
  std::size_t from = shown.size() - tail;
  while (from < shown.size() && (static_cast<unsigned char>(shown[from]) & 0xC0) == 0x80) ++from;
  const std::string_view end = std::string_view(shown).substr(from);
  return std::string(begin) + " [... " + std::to_string(shown.size() - begin.size() - end.size()) +
         " bytes left out ...] " + std::string(end);
}

}  // namespace velix
