// The summary report SUMMARY.vlx: when the run started and ended, its CPU
// time, the files read, the size of the data, the model as understood, the
// chain lengths, the FDR settings and the output settings.
#pragma once

#include "core/analysis_state.h"

namespace velix {

// REQUIRES: cpu_end, date_end and time_end already taken.
void write_summary_report(const AnalysisState& state);

}  // namespace velix
