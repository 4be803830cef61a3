#include "diagnostics/warning_text.h"

#include <cstdio>

namespace velix {

std::string three_digits(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

std::string effect_place_prefix(const AnalysisState& s, int k) {
  const SourcePlace& place = s.effect_place[k];
  if (place.file.empty()) return "";
  return place.file + ", line " + std::to_string(place.line) + ": ";
}

}  // namespace velix
