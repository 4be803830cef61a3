// Readers of the run's input files into the analysis state. Each reads its
// file once from the top and checks every value against the limits the run
// needs, so that a wrong file stops the run before any output is written.
#pragma once

#include <cstddef>

#include "core/analysis_state.h"

namespace velix {

// The parameter file named `parameter_file_name`: every setting and the
// counts derived from them.
void read_parameter_file(AnalysisState& state);

// The model file: the design table with global level indices and the
// covariate means and standard deviations.
void read_model_file(AnalysisState& state);

// The data files, in their listed order, into consecutive arrays of expr.
// Sizes expr from the counts first. A file of the common layout, each probe's
// values on one line of their own and nothing more, is read by many threads;
// any other is read by the list reader alone from its start, so that what it
// says of a file (the first fault in file order, warnings in file order) is
// what read_data_files_by_lists says.
void read_data_files(AnalysisState& state);

// How many threads read the data files, and how many bytes of a file one of
// them takes at a time.
struct DataReading {
  int threads;
  std::size_t piece_bytes;
};
// Every core (default_thread_count()), pieces of 1 MiB.
DataReading default_data_reading();
void read_data_files(AnalysisState& state, const DataReading& how);

// The data files by the list reader alone, one after the other.
void read_data_files_by_lists(AnalysisState& state);

}  // namespace velix
