// `velix run`: an expression matrix and a sample sheet in, the input files,
// the .vlx files and the tables out, in one results folder.
#pragma once

namespace velix {

// argv[0] is "run"; returns the exit status.
int run_command(int argc, char** argv);

}  // namespace velix
