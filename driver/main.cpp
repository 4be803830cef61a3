// velix: Bayesian analysis of probe-level gene expression by Gibbs sampling.
//
//   velix                asks for the parameter file at the prompt
//   velix PARAMFILE      answers the prompt with PARAMFILE
//   velix COMMAND ...    one of the named commands (velix --help lists them)
#include "driver/commands.h"
#include "driver/standard_streams.h"

int main(int argc, char** argv) {
  velix::prepare_standard_streams();
  const velix::Command* command = argc >= 2 ? velix::find_command(argv[1]) : nullptr;
  const int status = command != nullptr ? command->run(argc - 1, argv + 1) : velix::classic_command(argc, argv);
  velix::report_lost_screen_output();
  return status;
}
