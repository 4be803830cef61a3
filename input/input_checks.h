// Rejection of input values that the run cannot take.
#pragma once

#include <string>

#include "input/list_reader.h"

namespace velix {

// Throws "invalid input" at the line of the value just read unless `ok`.
void require(bool ok, const ListReader& reader, const std::string& what);

// A count must lie in [low, high]; `name` says which count it is.
void require_count(int value, int low, int high, const ListReader& reader, const std::string& name);

}  // namespace velix
