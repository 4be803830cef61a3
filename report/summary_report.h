// The summary report SUMMARY.vlx: when the run started and ended, its CPU
// time, the files read, the size of the data, the model as understood, the
// chain lengths, the FDR settings and the output settings.
#pragma once

#include <string>

#include "core/analysis_state.h"

namespace velix {

// A prior degrees of freedom too large for the fixed field (1000 and more) in
// the same 6 characters: 1.0E+5, 2.5E+3, and from 1E+10 on without a decimal.
std::string prior_degrees_text(double df);

// REQUIRES: cpu_end, date_end and time_end already taken.
void write_summary_report(const AnalysisState& state);

}  // namespace velix
