// The data files of the common layout read by many threads at once: pieces
// of one file beside pieces of the others, each into its own probes and its
// file's columns of the expression table.
#pragma once

#include <vector>

#include "core/analysis_state.h"
#include "input/input_files.h"

namespace velix {

// Reads into s.expr (already sized) every data file whose lines are all
// regular (regular_lines.h), exactly n_probes of them: true at index f for
// each file so read. A file it cannot take is left to the list reader, from
// its start; it says nothing of what is wrong with it, and throws nothing.
std::vector<bool> read_regular_files(AnalysisState& s, const DataReading& how);

}  // namespace velix
