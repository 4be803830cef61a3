// Text cells of the tables that a spreadsheet would run as a formula: those
// that begin with = + - @, a tab or a carriage return (a probe ID "=1+2" or
// "@SUM(A1)"). They are written with an apostrophe before them, as a
// spreadsheet marks a cell that is text; so is a cell that begins with an
// apostrophe, so that taking off one leading apostrophe always gives the
// text back. A cell that is a plain number ("-1", "+2.5e3") runs nothing and
// is written as it is.
#pragma once

#include <string_view>

namespace velix {

inline constexpr char TEXT_MARK = '\'';

// Whether `text` is written with TEXT_MARK before it.
bool needs_text_mark(std::string_view text);

// A cell as read back: without its leading TEXT_MARK.
std::string_view without_text_mark(std::string_view cell);

}  // namespace velix
