// The fields of the tab-separated tables: numbers in the shortest form that
// reads back to the same double, NA for a value that is not finite, and text
// quoted only where a tab, a line end or a double quote would break the row,
// marked as text where a spreadsheet would run it.
#pragma once

#include <string>
#include <string_view>

namespace velix {

// Appends `value` as std::to_chars writes it (shortest round trip), or NA.
void put_number(std::string& out, double value);

// Appends a text cell (a probe ID): with an apostrophe before it where a
// spreadsheet would run it as a formula (core/spreadsheet_text.h); inside
// double quotes, with each quote doubled, when it holds a tab, CR, LF or
// double quote.
void put_text(std::string& out, std::string_view text);

}  // namespace velix
