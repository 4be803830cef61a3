// The options of a named command, read with CLI11 as every command reads them.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>

namespace velix {

// Parses argv into `app`. Returns the exit status when the command ends
// here: 0 after --help (printed), 2 after a wrong option, with its message
// and a pointer to `velix NAME --help` on standard error; nothing when the
// command goes on.
std::optional<int> parse_command_options(CLI::App& app, int argc, char** argv, const char* name);

}  // namespace velix
