// The samples of a run: those of the sheet, less those that a level list
// leaves out. `--effect NAME=L1,L2` names the levels of the analysis, so a
// sample with another level of NAME, or none, is left out of it.
#pragma once

#include <string>
#include <vector>

#include "matrix/run_request.h"
#include "matrix/sample_sheet.h"

namespace velix {

// The sheet without the samples the level lists leave out, which it names in
// `left_out`. `said` gets one line per list that leaves samples out, with how
// many and their levels. A column the sheet does not have is left to the
// design to refuse. Throws a VelixError when no sample is left.
SampleSheet select_samples(const SampleSheet& sheet, const RunRequest& request, std::vector<std::string>& said);

// The text in lower case without blanks: two names with the same folded text
// differ only by case or blanks.
std::string folded_name(const std::string& text);

}  // namespace velix
