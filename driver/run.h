// The whole run, from the prompt to the closing line.
#pragma once

#include <cstdio>

#include "driver/analysis_state.h"

namespace velix {

// Shows the banner and the prompt, reads the parameter-file name from `keyboard`,
// reads the input files, runs the chain and writes every result file.
// Throws VelixError on the first fault; files already written stay as written.
void run_analysis(AnalysisState& state, std::FILE* keyboard, std::FILE* screen);

}  // namespace velix
