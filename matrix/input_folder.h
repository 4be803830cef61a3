// The input files of the classic run, made from a matrix and a sheet, so that
// `cd FOLDER && velix params.txt` runs the same analysis:
//   params.txt      the settings, with notes after the values
//   model.txt       one line per array: its levels, covariates and residual group
//   expression.txt  one line per analysed probe, one value per array
//   probes.tsv, levels.tsv  the names of the probes, effects and levels
//   excluded.tsv    columns id, reason: every probe left out
#pragma once

#include <filesystem>

#include "core/design_names.h"
#include "core/run_settings.h"
#include "matrix/experiment_design.h"
#include "matrix/expression_matrix.h"
#include "matrix/run_request.h"

namespace velix {

class ResultFolder;

inline constexpr const char* input_parameter_file = "params.txt";

// The names of the design's probes, effects, levels and residual groups.
DesignNames design_names(const ExperimentDesign& design, const ExpressionMatrix& matrix);

// Writes the files into `folder`, which must exist, as result files of
// `results` (core/output_file.h); the note of params.txt gives the classic
// command that runs the analysis again with `settings`, whose threads write
// expression.txt (0: as many as the machine gives); the files are the same
// with any number.
void write_input_folder(ResultFolder* results, const std::filesystem::path& folder, const RunRequest& request,
                        const ExperimentDesign& design, const ExpressionMatrix& matrix, const RunSettings& settings);

// Rewrites the chain's lengths in `folder`'s params.txt to those a chain that
// ended once its results had settled ran, so that the file repeats the run.
void record_chain_lengths(ResultFolder* results, const std::filesystem::path& folder, int burn_in, int sampling);

// Rewrites the note of `folder`'s params.txt that repeats the run to repeat
// one with `settings` (the chains pooled from runs apart are one such run).
void record_replay(ResultFolder* results, const std::filesystem::path& folder, const RunSettings& settings);

}  // namespace velix
