// One chain of several run apart (`velix run --chain I --of K`): its
// posterior sums, its variance trace after the burn-in and its last array
// effects (which the checks after the chain read), exactly, in
// DIR/chain.txt, so that `velix combine` pools chains run anywhere into the
// results of `velix run --chains K`.
//
// The file is text: a header of `key value` lines, then each table as a line
// `table NAME COUNT` followed by COUNT values, one a line, in C's hexadecimal
// floating-point form (exact in both directions).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "core/model_choice.h"

namespace velix {

// Which chain a folder holds, and of what.
struct ChainIdentity {
  int index = 1;           // I of K, from 1
  int of = 1;              // K
  std::uint64_t seed = 0;  // the seed of chain 1; chain I's is seed + I - 1
  int burn_in = 0, sampling = 0;
  // How the run named what its warnings are about (core/run_names.h): the
  // sheet's residual groups, the user's matrix and sheet, --groups, and the
  // sheet's sample of each array.
  std::vector<std::string> group_names;
  std::string matrix_file, sheet_file, groups_column;
  std::vector<std::string> array_samples;
  ModelChoice model;  // the array effects and the residual priors the chain drew with
  // The tables' list: q at most q_level, and the ratio bound where asked.
  double q_level = 0.05;
  bool ratio_bound = false;
};

// The chain's variance trace after the burn-in, unrounded: `width` values an iteration.
struct ChainTrace {
  std::size_t width = 0;
  std::vector<double> values;
};

inline constexpr const char* chain_sums_file = "chain.txt";

// Writes `file` from the state's posterior sums and `trace`.
void write_chain_sums(const std::filesystem::path& file, const ChainIdentity& identity, const AnalysisState& state,
                      const ChainTrace& trace);

// The identity alone, for the checks before anything is pooled.
ChainIdentity read_chain_identity(const std::filesystem::path& file);

// Reads `file` into the posterior sums of `state`, whose tables are sized for
// the same input; returns the trace. Throws a VelixError naming the file
// where it is not a chain file of that size.
ChainTrace read_chain_sums(const std::filesystem::path& file, AnalysisState& state);

}  // namespace velix
