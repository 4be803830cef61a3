// `velix check PARAMFILE`: reads and checks a classic run's input, shows the
// design, every warning and what the chain will take, and writes nothing.
// Exit status 0 when the run would start, 1 when it would not.
#pragma once

#include <cstdio>

#include "core/analysis_state.h"

namespace velix {

int check_command(int argc, char** argv);

// The report of `velix check` on a state the readers have filled and the
// design checks have run on: the design, the warnings, and the estimated
// time and memory of the chain from a short timed trial, of all of
// `chains` chains where there are several. Throws what the trial throws.
void print_check_report(const AnalysisState& state, std::FILE* out, int threads = 0, int chains = 1);

}  // namespace velix
