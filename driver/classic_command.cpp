// The classic run: the prompt and the .vlx files in the working directory.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis_state.h"
#include "core/model_choice.h"
#include "driver/commands.h"
#include "driver/run.h"
#include "driver/seed_option.h"

namespace velix {
namespace {

constexpr const char* usage_text =
    "usage: velix [PARAMFILE]\n"
    "       velix [--seed N] [--residual-prior PRIORS] [--array-effect MODE] [PARAMFILE]\n"
    "\n"
    "Bayesian analysis of probe-level gene expression by Gibbs sampling.\n"
    "Without PARAMFILE velix asks for the parameter file's name at its prompt;\n"
    "with it, PARAMFILE answers the prompt. The results are written as .vlx\n"
    "files in the working directory.\n"
    "\n"
    "  --seed N   seed the random stream with N (0 to 2^64-1; the default,\n"
    "             5489, is the stream of a run without --seed)\n"
    "  --residual-prior PRIORS\n"
    "             the residual variances' priors: flat (the default), or one\n"
    "             item per residual group separated by '/', each flat or\n"
    "             D0,S0SQ (a scaled inverse chi-square prior of D0 degrees of\n"
    "             freedom and scale S0SQ), as velix run writes them\n"
    "  --array-effect MODE\n"
    "             the array effects weighted by each probe's precision\n"
    "             (weighted, the default), with equal weights (equal) or\n"
    "             none (off)\n"
    "  --help     show this text and exit\n"
    "  --version  show the version, the commit and the build type, and exit\n"
    "\n"
    "VELIX_THREADS sets the number of threads the sampler uses; without it\n"
    "they are the cores the process may use, within its CPU quota and at\n"
    "most OMP_NUM_THREADS.\n";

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
    std::printf("velix %s (%s)\n", program_version(), program_build());
    return 0;
  }
  std::vector<const char*> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    const std::string_view name = word.substr(0, word.find('='));
    if (name != "--seed" && name != "--residual-prior" && name != "--array-effect") {
      positional.push_back(argv[i]);
      continue;
    }
    const bool joined = name != word;
    if (!joined && i + 1 == argc) {
      std::fprintf(stderr, "velix: %s: the %s is missing\n", argv[i], name == "--seed" ? "seed" : "value");
      return 2;
    }
    const std::string_view value = joined ? word.substr(name.size() + 1) : std::string_view(argv[++i]);
    std::string why;
    if (name == "--seed") {
      if (!parse_seed(value, options.seed)) why = bad_seed_message(value);
    } else if (name == "--residual-prior") {
      parse_residual_prior(value, options.model.residual_priors, why);
    } else if (!parse_array_effect(value, options.model.array_effect)) {
      why = "'" + std::string(value) + "' is not weighted, equal or off";
    }
    if (!why.empty()) {
      std::fprintf(stderr, "velix: %.*s: %s\n", static_cast<int>(name.size()), name.data(), why.c_str());
      return 2;
    }
  }
  if (positional.size() > 1 || (positional.size() == 1 && positional[0][0] == '-')) {
    std::fprintf(stderr, "velix: usage: velix [PARAMFILE] (or --help, --version)\n");
    return 2;
  }
  if (positional.size() == 1) options.parameter_file = positional[0];
  return report_failures([&] {
    auto state = std::make_unique<AnalysisState>();
    run_analysis(*state, stdin, stdout, options);
  });
}

}  // namespace velix
