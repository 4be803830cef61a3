/*
 * Both functions append to the caller's string and add no separator; tabs and line ends are the
 * caller's part.
 */
#include "tables/tsv_fields.h"

#include <charconv>
#include <cmath>

#include "core/round_trip_text.h"
#include "core/spreadsheet_text.h"

namespace velix {

void put_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "NA";
    return;
  }
  out += round_trip_text(value);
}

void put_text(std::string& out, std::string_view text) {
  const bool quoted = text.find_first_of("\t\r\n\"") != std::string_view::npos;
  if (quoted) out += '"';
  // The mark follows the opening quote, so that it belongs to the cell's content once the quotes
  // are read away.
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
