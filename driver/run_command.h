// `velix run`: an expression matrix and a sample sheet in, the input files,
// the .vlx files and the tables out, in one results folder.
#pragma once

#include <filesystem>

#include "core/analysis_state.h"
#include "driver/output_folder.h"
#include "tables/write_tables.h"

namespace velix {

// argv[0] is "run"; returns the exit status.
int run_command(int argc, char** argv);

// The files of a `velix run` results folder after its .vlx files:
// diagnostics.txt, the tables and the report, committed; the folder marked
// finished; then the closing line, which names the folder as `shown`.
// The tables list the probes `rule` selects; `threads` write them (0: as
// many as the machine gives). `input`, where given, holds the data and the
// design of the run's input files, for the report.
void finish_results_folder(AnalysisState& state, OutputFolder& folder, const std::filesystem::path& shown,
                           const ListRule& rule, int threads = 0, const AnalysisState* input = nullptr);

}  // namespace velix
