// The velix command: the classic run (`velix`, `velix PARAMFILE`) and the
// named commands beside it (`velix NAME ...`).
#pragma once

#include <functional>
#include <span>
#include <string_view>

namespace velix {

struct Command {
  const char* name;
  const char* summary;  // one line for `velix --help`
  // argv[0] is the command's name; returns the exit status.
  int (*run)(int argc, char** argv);
};

// The version the build gives the program, as `velix --version` shows it.
const char* program_version();
// The commit and the build type the program was built from, for example
// "commit 1a2b3c4d5e6f, Release build", as `velix --version` shows them.
const char* program_build();

// The named commands, in the order `velix --help` lists them.
std::span<const Command> named_commands();
const Command* find_command(std::string_view name);

// `velix`, `velix PARAMFILE`, `velix --help`, `velix --version`.
int classic_command(int argc, char** argv);

// Runs `work` and turns what it throws into the one message on standard
// error that every command gives: 0 when it returned, 1 when it threw.
int report_failures(const std::function<void()>& work);

}  // namespace velix
