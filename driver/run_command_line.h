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
  bool ratio_given = false;  // --ratio: the tables then list only probes beyond it
};

// Reads the options into `line`. Returns the exit status when the command
// ends here (0 after --help, 2 after a wrong option, with its message on
// standard error), nothing when the run goes on.
std::optional<int> read_run_command_line(int argc, char** argv, RunCommandLine& line);

}  // namespace velix
