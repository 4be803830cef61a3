// The whole run, from the prompt to the closing line.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "core/model_choice.h"
#include "core/run_settings.h"
#include "diagnostics/trace_check.h"
#include "sampler/gibbs_sampler.h"
#include "sampler/uniform_source.h"

namespace velix {

// The run's settings (RunSettings: the seed, the chains, the threads and the
// model's choices), and how this process carries the run out.
struct RunOptions : RunSettings {
  // The answer to the prompt when it comes from the command line rather than
  // the keyboard; the dialogue on the screen stays the same.
  std::optional<std::string> parameter_file;
  // The reference sampler instead of the fast one (both draw the same chain).
  bool plain_sampler = false;
  // Where the run leaves every chain's variance trace after the burn-in,
  // unrounded (nullptr: nowhere), for what looks at the chains after the run.
  std::vector<TraceDraws>* trace_draws = nullptr;
  // Where the result files go once the input is read: the working directory
  // becomes this folder (relative to it) then. Unset: they go where the input is.
  std::optional<std::filesystem::path> results_folder;
  // Told of each iteration; unset: the classic line per iteration on the screen.
  ChainProgress progress;
  // One chain whose burn-in and sampling end once the results have settled
  // (SettlingLength), the parameter file's lengths being the caps; what it
  // says of why they ended goes to `length_reasons`, where that is set.
  bool settle_length = false;
  // One chain: told of its sums and trace at its end, before the result
  // files turn the variance sums into summaries.
  std::function<void(const AnalysisState&, const TraceDraws&)> at_chain_end;
  std::vector<std::string>* length_reasons = nullptr;
};

// The sampler of a chain, drawing from `uniforms`: PlainSampler with
// `plain_sampler` (RunOptions), else FastSampler on `threads` threads.
std::unique_ptr<ChainSampler> choose_sampler(AnalysisState& state, MersenneUniforms& uniforms, bool plain_sampler,
                                             int threads);

// Shows the banner and the prompt, reads the parameter-file name from `keyboard`,
// reads the input files, runs the chain and writes every result file into
// the state's results folder, or, where it has none, into the working
// directory taken as one (core/result_folder.h) until the run ends. Throws
// VelixError on the first fault, before any of those files is put in place.
void run_analysis(AnalysisState& state, std::FILE* keyboard, std::FILE* screen, const RunOptions& options = {});

// The start of the run's clock: CPU time, date and time.
void record_start(AnalysisState& state);

// Chains pooled in `state` (their sums and R-hats set, n_chains counted),
// `traces` every chain's: the overall files, the checks of the draws, the
// contrast files and SUMMARY.vlx.
void finish_pooled_run(AnalysisState& state, const std::vector<ResultColumn>& columns,
                       const std::vector<TraceDraws>& traces, int threads);

}  // namespace velix
