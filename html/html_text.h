// Text for the report page: escaping of everything that comes from the input
// (probe IDs, effect and level names, file names) and the few number formats
// the page uses.
#pragma once

#include <string>
#include <string_view>

namespace velix {

// `text` with & < > " ' replaced by entities: safe in HTML text, attributes
// and the text of an inline SVG alike.
std::string escape_markup(std::string_view text);

// A number in at most `significant` significant digits ("0.3463", "1.2e+04").
std::string short_number(double value, int significant = 4);

// A value read from a field the run may have filled with asterisks (NaN
// here): short_number, or "not shown" and why.
std::string field_text(double value, int significant = 4);

// A probability as a user reads it: fixed below 1 down to 1e-4, exponent form
// beneath ("3.2e-12"), "0" only for an exact 0.
std::string probability_text(double p);

// A coordinate of a plot in one decimal, the unit of every SVG path.
void append_coordinate(std::string& out, double value);

}  // namespace velix
