// The steps of writing a results folder where the tests stop a run: with
// VELIX_KILL_AT=N in the environment, the N-th step ends the process by
// SIGKILL, as a power failure would; with VELIX_INTERRUPT_AT=N it raises
// SIGINT, as Ctrl-C would. Without either, a step does nothing.
#pragma once

namespace velix {

void fault_point();

}  // namespace velix
