// The classic input of a run read in one way wherever a run, a check or a
// pooled folder reads it: the parameter file's name as the dialogue holds
// it, then the parameter, model and data files, the model's choices and the
// design's checks.
#pragma once

#include <string>

#include "core/analysis_state.h"
#include "core/model_choice.h"

namespace velix {

// A parameter file's name as the run holds it: the classic dialogue keeps
// the first 20 characters of the answer, blank-padded, and opens the file
// of that name with its trailing blanks cut.
std::string parameter_file_field(std::string name);

// Reads the parameter file named in the state (from the working directory),
// then its model and data files (the data on `threads` threads, 0: every
// core), sets the model's choices once the residual groups are known, and
// checks the design, its warnings in the state's log.
void read_analysis_input(AnalysisState& state, const ModelChoice& model, int threads = 0);

}  // namespace velix
