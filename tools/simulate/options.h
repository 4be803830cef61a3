// The options of velix-simulate: what the case holds and how it is written.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace simulate {

// A bad command line: one message, exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string out = "simulated";
  long probes = 1000;
  long files = 2;
  long arrays_per_file = 6;
  std::vector<long> levels{1, 2};
  long covariates = 0;
  bool cov_normal = true;
  long groups = 1;
  std::vector<double> group_sd{0.3};
  double de_fraction = 0.1;
  double de_size = 1.0;
  double upper_bound = 0.05;
  double ratio_bound = 1.5;
  long sort = 1;
  bool fdr = true;
  long burn_in = 200;
  long sampling = 1000;
  std::uint64_t seed = 1;
  std::vector<long> output_flags;  // empty: all 1
};

// The text of --help.
extern const char* const kHelp;

// Reads the command line into o; false when --help was asked for.
bool parse_options(int argc, char** argv, Options& o);

// Checks the options against each other and fills in the defaults that
// depend on others (one residual sd for every group, every output flag 1).
void validate(Options& o);

}  // namespace simulate
