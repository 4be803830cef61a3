// `velix report [DIR]`: the HTML report of the finished run in DIR.
#pragma once

#include <filesystem>

namespace velix {

class ResultFolder;
struct AnalysisState;

// Writes FOLDER/report.html for the run whose .vlx files are in FOLDER, as a
// result file of `results` (core/output_file.h), and returns its path.
// Throws VelixError when a result file is missing or malformed; the run's
// input files only add to the report where they can be read.
// `input`, where given, is the run's own state, which holds what the folder's
// input files hold (velix run): the report then does not read them again.
std::filesystem::path write_report(ResultFolder* results, const std::filesystem::path& folder,
                                   const AnalysisState* input = nullptr);

// The command: argv[0] is "report".
int report_command(int argc, char** argv);

}  // namespace velix
