// The command line of `velix run`, read with CLI11.
#pragma once

#include <filesystem>
#include <optional>

#include "matrix/run_request.h"

namespace velix {

struct RunCommandLine {
  RunRequest request;
  std::filesystem::path out = "velix-results";
  bool force = false;
  bool check = false;  // read and check everything, show the design and the cost, write nothing
  int threads = 0;
  int chains = 1;
  // Chain `chain` of `chain_of` (0: not one chain of several run apart):
  // seed N + chain - 1, its sums kept in DIR/chain.txt for velix combine.
  int chain = 0, chain_of = 0;
  // The chain ends once the results have settled, request.burn_in and
  // request.sampling being its caps; off where --burn-in or --sampling fix the
  // lengths, and for several chains, which run the fixed lengths.
  bool settle_length = true;
  bool ratio_given = false;  // --ratio: the tables then list only probes beyond it
};

// The caps of a chain that ends once its results have settled.
inline constexpr int SETTLING_BURN_IN_CAP = 1000;
inline constexpr int SETTLING_SAMPLING_CAP = 5000;

// Reads the options into `line`. Returns the exit status when the command
// ends here (0 after --help, 2 after a wrong option, with its message on
// standard error), nothing when the run goes on.
std::optional<int> read_run_command_line(int argc, char** argv, RunCommandLine& line);

}  // namespace velix
