#include "input/quoted_text.h"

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
  else if (c == '\t')
    out += "\\t";
  else {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
    out += buffer;
  }
}

}  // namespace

std::string quoted_input(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  for (int shown = 0; pos < text.size() && shown < QUOTED_CHARACTERS; ++shown) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++pos;
    } else if (const std::size_t length = c >= 0x80 ? utf8_length(text.substr(pos)) : 0;
               length > 0 && !is_c1_control(text.substr(pos))) {
      out.append(text.substr(pos, length));
      pos += length;
    } else {
      append_escaped(out, c);
      ++pos;
    }
  }
  if (pos < text.size()) out += "...";
  return out + "\"";
}

}  // namespace velix
