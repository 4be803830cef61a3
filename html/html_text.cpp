/*
 * Turns text and numbers into strings for markup, with fixed wording for values that have no
 * ordinary number to show.
 */
#include "html/html_text.h"

#include <cmath>
#include <cstdio>

namespace velix {

// Works character by character, so the ampersands it adds are not escaped again. Text that is
// already escaped would be: "&lt;" becomes "&amp;lt;". Escape once only.
std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Control characters are not allowed in XML text.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
          out += ' ';
        else
          out += c;
    }
  }
  return out;
}

// %g drops trailing zeros and changes to an exponent for large values: 1234.5 with 3 significant
// digits gives "1.23e+03".
std::string short_number(double value, int significant) {
  if (!std::isfinite(value)) return value != value ? "not a number" : (value > 0 ? "infinite" : "-infinite");
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.*g", significant, value);
  return buffer;
}

std::string field_text(double value, int significant) {
  return std::isnan(value) ? "not shown (out of range: written as asterisks)" : short_number(value, significant);
}

std::string probability_text(double p) {
  char buffer[40];
  if (p == 0.0) return "0";
  // Four decimals would show smaller values as 0.0000, so they get two significant digits instead:
  // 0.00001234 becomes "1.2e-05".
  if (p >= 1e-4)
    std::snprintf(buffer, sizeof buffer, "%.4f", p);
  else
    std::snprintf(buffer, sizeof buffer, "%.2g", p);
  return buffer;
}

void append_coordinate(std::string& out, double value) {
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "%.1f", value);
  out.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace velix
