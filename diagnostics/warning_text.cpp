/*
 * Formats the numbers and the places that open a warning, so that the checks word them alike.
 */
#include "diagnostics/warning_text.h"

#include <cstdio>

namespace velix {

std::string three_digits(double value) {
  char text[32];
  // Three significant digits, not three decimals: 0.04567 becomes 0.0457 and 1234 becomes
  // 1.23e+03.
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

std::string effect_place_prefix(const AnalysisState& s, int k) {
  if (s.names.from_sheet()) return "--effect " + s.names.effect(k) + ": ";
  const SourcePlace& place = s.effect_place[k];
  if (place.file.empty()) return "";
  return s.names.input_file(place.file) + ", line " + std::to_string(place.line) + ": ";
}

std::string component_place(const AnalysisState& s, const std::string& trace_file, std::size_t column, int k) {
  // The column counts from 0 in the code and from 1 in the message.
  return s.names.result_file(trace_file) + ", column " + std::to_string(column + 1) +
         " (the variance component of effect " + s.names.effect(k) + "): ";
}

}  // namespace velix
