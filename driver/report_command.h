// `velix report [DIR]`: the HTML report of the finished run in DIR.
#pragma once

#include <filesystem>

namespace velix {

class ResultFolder;

// Writes FOLDER/report.html for the run whose .vlx files are in FOLDER, as a
// result file of `results` (core/output_file.h), and returns its path.
// Throws VelixError when a result file is missing or malformed; the run's
// input files only add to the report where they can be read.
std::filesystem::path write_report(ResultFolder* results, const std::filesystem::path& folder);

// The command: argv[0] is "report".
int report_command(int argc, char** argv);

}  // namespace velix
