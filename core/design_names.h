// The names of a run's probes, effects, levels and residual groups, for the
// tables, the report and the warnings. The classic way in has none: probes,
// levels and groups are then numbers.
// `velix run` writes them, but for the groups', beside the input files it makes, as
//   probes.tsv  columns line, id         (one row per analysed probe, line = 1, 2, ...)
//   levels.tsv  columns effect, level, name  (effect = the effect's name, in the
//               order of the effects; a covariate has one row, level 0, no name)
// in the tab-separated form of core/tsv_text.h, which gives every name back as
// it was.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velix {

struct AnalysisState;
class ResultFolder;

struct DesignNames {
  std::vector<std::string> probe_ids;                 // [probe - 1]
  std::vector<std::string> effect_names;              // [effect - 1], discrete then covariates
  std::vector<std::vector<std::string>> level_names;  // [effect - 1][level - 1]; empty for a covariate
  std::vector<std::string> group_names;               // [group - 1]
};

// Numbers for everything: probe "17", effect "EFFECT02", level "3", group "2".
DesignNames numbered_names(const AnalysisState& state);

// The names written in `folder`'s probes.tsv and levels.tsv where those files
// exist and fit the state's counts; numbers for what they do not give.
DesignNames read_design_names(const std::filesystem::path& folder, const AnalysisState& state);

// Writes probes.tsv and levels.tsv into `folder`, as result files of `results` (core/output_file.h).
void write_design_names(ResultFolder* results, const std::filesystem::path& folder, const DesignNames& names);

}  // namespace velix
