// The classic run: the prompt and the .vlx files in the working directory.
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/analysis_state.h"
#include "driver/commands.h"
#include "driver/run.h"

#ifndef VELIX_VERSION
#define VELIX_VERSION "unknown"
#endif

namespace velix {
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

void print_usage() {
  std::fputs(usage_text, stdout);
  if (named_commands().empty()) return;
  std::fputs("\ncommands (velix COMMAND --help tells more):\n", stdout);
  for (const Command& command : named_commands()) std::printf("  %-10s %s\n", command.name, command.summary);
}

}  // namespace

int classic_command(int argc, char** argv) {
  RunOptions options;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    print_usage();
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
  return report_failures([&] {
    auto state = std::make_unique<AnalysisState>();
    run_analysis(*state, stdin, stdout, options);
  });
}

}  // namespace velix
