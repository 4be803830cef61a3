/*
 * Checks a seed's text and words the refusal.
 */
#include "driver/seed_option.h"

#include <charconv>
#include <cstdint>

namespace velix {

bool parse_seed(std::string_view text, std::uint64_t& seed) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  // One above the largest, 18446744073709551616, gives a range fault and leaves seed unchanged;
  // leading zeros are accepted.
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), seed);
  return fault == std::errc() && end == text.data() + text.size();
}

std::string bad_seed_message(std::string_view text) {
  return "'" + std::string(text) + "' is not a whole number from 0 to " + std::to_string(UINT64_MAX);
}

}  // namespace velix
