// Readers of the run's input files into the analysis state. Each reads its
// file once from the top and checks every value against the limits the run
// needs, so that a wrong file stops the run before any output is written.
#pragma once

#include "core/analysis_state.h"

namespace velix {

// The parameter file named `parameter_file_name`: every setting and the
// counts derived from them.
void read_parameter_file(AnalysisState& state);

// The model file: the design table with global level indices and the
// covariate means and standard deviations.
void read_model_file(AnalysisState& state);

// The data files, in their listed order, into consecutive arrays of expr.
// Sizes expr from the counts first.
void read_data_files(AnalysisState& state);

}  // namespace velix
