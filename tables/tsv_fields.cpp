#include "tables/tsv_fields.h"

#include <charconv>
#include <cmath>

#include "core/spreadsheet_text.h"

namespace velix {

void put_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "NA";
    return;
  }
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void put_text(std::string& out, std::string_view text) {
  const bool quoted = text.find_first_of("\t\r\n\"") != std::string_view::npos;
  if (quoted) out += '"';
  if (needs_text_mark(text)) out += TEXT_MARK;
  if (!quoted) {
    out += text;
    return;
  }
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace velix
