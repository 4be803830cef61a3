// Rejection of input values that the run cannot take.
#pragma once

#include <string>

#include "core/analysis_state.h"
#include "input/list_reader.h"

namespace velix {

// Throws "invalid input" at the line of the value just read unless `ok`.
void require(bool ok, const ListReader& reader, const std::string& what);

// Throws "invalid input" at the line of the value just read unless |value| <= MAX_VALUE_SIZE.
void require_value_size(double value, const ListReader& reader, const std::string& name);

// A count must lie in [low, high]; `name` says which count it is.
void require_count(int value, int low, int high, const ListReader& reader, const std::string& name);

}  // namespace velix
