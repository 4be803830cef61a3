// The seed of the random stream as a command line gives it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velix {

// A seed: decimal digits only, within 64 bits.
bool parse_seed(std::string_view text, std::uint64_t& seed);

// The message for a seed that parse_seed refuses, after "velix: --seed: ".
std::string bad_seed_message(std::string_view text);

}  // namespace velix
