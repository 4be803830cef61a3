// velix: Bayesian analysis of probe-level gene expression by Gibbs sampling.
//
//   velix              asks for the parameter file at the prompt
//   velix PARAMFILE    answers the prompt with PARAMFILE
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "core/analysis_state.h"
#include "driver/run.h"
#include "core/velix_error.h"

#ifndef VELIX_VERSION
#define VELIX_VERSION "unknown"
#endif

namespace {

constexpr const char* usage_text =
    "usage: velix [PARAMFILE]\n"
    "\n"
    "Bayesian analysis of probe-level gene expression by Gibbs sampling.\n"
    "Without PARAMFILE velix asks for the parameter file's name at its prompt;\n"
    "with it, PARAMFILE answers the prompt. The results are written as .vlx\n"
    "files in the working directory.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "OMP_NUM_THREADS limits the number of threads the sampler uses.\n";

int run(const velix::RunOptions& options) {
  try {
    auto state = std::make_unique<velix::AnalysisState>();
    velix::run_analysis(*state, stdin, stdout, options);
    return 0;
  } catch (const velix::VelixError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "velix: %s\n", error.what());
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "velix: out of memory\n");
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "velix: internal error: %s\n", error.what());
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  velix::RunOptions options;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage_text, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("velix %s\n", VELIX_VERSION);
    return 0;
  }
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "velix: usage: velix [PARAMFILE] (or --help, --version)\n");
    return 2;
  }
  if (argc == 2) options.parameter_file = argv[1];
  return run(options);
}
