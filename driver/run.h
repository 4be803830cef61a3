// The whole run, from the prompt to the closing line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "core/analysis_state.h"

namespace velix {

struct RunOptions {
  // The answer to the prompt when it comes from the command line rather than
  // the keyboard; the dialogue on the screen stays the same.
  std::optional<std::string> parameter_file;
  // The reference sampler instead of the fast one (both draw the same chain).
  bool plain_sampler = false;
  // Threads of the fast sampler; 0 takes every core the process may use,
  // limited by OMP_NUM_THREADS where it is set.
  int threads = 0;
  // The seed of the uniform stream; the default is std::mt19937_64's own, so
  // a run without a seed draws the chain it always has.
  std::uint64_t seed = std::mt19937_64::default_seed;
};

// Shows the banner and the prompt, reads the parameter-file name from `keyboard`,
// reads the input files, runs the chain and writes every result file.
// Throws VelixError on the first fault; files already written stay as written.
void run_analysis(AnalysisState& state, std::FILE* keyboard, std::FILE* screen, const RunOptions& options = {});

}  // namespace velix
