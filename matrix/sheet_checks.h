// The checks of a `velix run`'s design that only its sample sheet allows,
// each finding one warning naming the sheet, the column and the option:
// levels that differ only by case or blanks, a covariate of a few whole
// numbers (group codes fitted as a trend), and a design without replicates.
#pragma once

#include "core/warnings.h"
#include "matrix/experiment_design.h"
#include "matrix/run_request.h"
#include "matrix/sample_sheet.h"

namespace velix {

// A covariate of at most this many distinct whole numbers looks like codes.
inline constexpr int MAX_CODE_VALUES = 5;

void check_sheet_design(const ExperimentDesign& design, const SampleSheet& sheet, const RunRequest& request,
                        WarningLog& warnings);

}  // namespace velix
