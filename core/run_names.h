// How the warnings of a run name what they are about. A classic run names
// the effects, levels and residual groups by number and its files as its
// parameter file gives them; `velix run` gives them the sample sheet's names
// and gives the paths of its files as the user who started it can open them
// (velix-results/input/model.txt, velix-results/VARIANCES.vlx).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/design_names.h"

namespace velix {

struct SourcePlace;

struct RunNames {
  DesignNames design;                    // no effect names: numbers
  std::filesystem::path input_folder;    // empty: input files as the parameter file names them
  std::filesystem::path results_folder;  // empty: result files by their bare names
  // A `velix run`'s own files and options, which its warnings name instead of
  // the input files made from them; empty in a classic run.
  std::string matrix_file, sheet_file;
  std::string groups_column;               // --groups; empty: one residual group
  std::vector<std::string> array_samples;  // [array - 1]: the sheet's sample

  // Whether the design came from a sample sheet: warnings then speak of its
  // columns, its samples and the options of `velix run`.
  bool from_sheet() const { return !sheet_file.empty(); }

  // Effect k (discrete then covariates, from 1): "2", or its name.
  std::string effect(int k) const;
  // Level `level` of effect k: "3", or its name.
  std::string level(int k, int level) const;
  // Residual group g: "1", or its name.
  std::string group(int g) const;
  // An input file (the parameter, model or a data file) as the user finds it.
  std::string input_file(const std::string& name) const;
  // A result file or folder (VARIANCES.vlx, tables) as the user finds it.
  std::string result_file(const std::string& name) const;
  // "FILE, line N" of a place in an input file, "" where the place is unknown.
  std::string input_place(const SourcePlace& place) const;
};

}  // namespace velix
