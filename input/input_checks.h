// Rejection of input values that the run cannot take.
#pragma once

#include <string>

#include "input/list_reader.h"

namespace velix {

// Throws "invalid input" at the line of the value just read unless `ok`.
void require(bool ok, const ListReader& reader, const std::string& what);

// The largest size of a data value or covariate: its square, summed over the
// arrays, must stay finite.
inline constexpr double MAX_VALUE_SIZE = 1e150;

// Throws "invalid input" at the line of the value just read unless |value| <= MAX_VALUE_SIZE.
void require_value_size(double value, const ListReader& reader, const std::string& name);

// A count must lie in [low, high]; `name` says which count it is.
void require_count(int value, int low, int high, const ListReader& reader, const std::string& name);

}  // namespace velix
