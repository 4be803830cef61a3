// velix: Bayesian analysis of probe-level gene expression by Gibbs sampling.
//
//   velix                asks for the parameter file at the prompt
//   velix PARAMFILE      answers the prompt with PARAMFILE
//   velix COMMAND ...    one of the named commands (velix --help lists them)
#include "driver/commands.h"

int main(int argc, char** argv) {
  if (argc >= 2)
    if (const velix::Command* command = velix::find_command(argv[1])) return command->run(argc - 1, argv + 1);
  return velix::classic_command(argc, argv);
}
