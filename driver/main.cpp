// velix: Bayesian analysis of probe-level gene expression by Gibbs sampling.
//
//   velix                asks for the parameter file at the prompt
//   velix PARAMFILE      answers the prompt with PARAMFILE
//   velix COMMAND ...    one of the named commands (velix --help lists them)
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "driver/commands.h"
#include "driver/standard_streams.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Blocks of 128 KiB and more come from the system and go back to it when
  // freed. By default glibc raises that bound after the first such block is
  // freed, and the reading threads' buffers then stay in their heaps, resident,
  // through the whole run.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  velix::prepare_standard_streams();
  const velix::Command* command = argc >= 2 ? velix::find_command(argv[1]) : nullptr;
  const int status = command != nullptr ? command->run(argc - 1, argv + 1) : velix::classic_command(argc, argv);
  velix::report_lost_screen_output();
  return status;
}
