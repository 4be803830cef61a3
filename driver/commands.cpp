/*
 * Holds the table of named commands and the error handling they share with the classic run. The
 * lookup and the help listing both read that one table, so a command added there is found and
 * listed without further changes. Command bodies run inside report_failures, which maps exceptions
 * to an exit status.
 */
#include "driver/commands.h"

#include <array>
#include <cstdio>
#include <exception>
#include <new>

#include "core/quoted_text.h"
#include "core/velix_error.h"
#include "driver/check_command.h"
#include "driver/combine_command.h"
#include "driver/report_command.h"
#include "driver/run_command.h"
#include "driver/sheet_command.h"

namespace velix {

namespace {

// Each thread holds buffers of its own: fewer threads need less.
constexpr const char* out_of_memory_text =
    "out of memory: the system refused the memory the analysis needs (the machine's or a limit such as ulimit "
    "-v); run it with fewer threads (velix run --threads N, or OMP_NUM_THREADS=N), or give it more memory";

}  // namespace

const char* program_version() { return VELIX_VERSION; }

// The table is static because the returned span only refers to it and must outlive the call.
std::span<const Command> named_commands() {
  static const std::array commands{
      Command{"run", "analyse an expression matrix described by a sample sheet", run_command},
      Command{"sheet", "write the sample sheet of a series matrix from its !Sample_ lines", sheet_command},
      Command{"check", "check a run's input; show its design, warnings and cost", check_command},
      Command{"report", "write DIR/report.html, the page of plots and tables of a finished run", report_command},
      Command{"combine", "pool chains run apart with velix run --chain I --of K into one results folder",
              combine_command},
  };
  return commands;
}

// The match is exact. Null means that the word is no command, and main then starts the classic run
// with it.
const Command* find_command(std::string_view name) {
  for (const Command& command : named_commands())
    if (name == command.name) return &command;
  return nullptr;
}

// The handler for std::exception comes last, since it would also catch bad_alloc. Standard output
// is flushed before the message, so that the text already printed appears ahead of it.
int report_failures(const std::function<void()>& work) {
  try {
    work();
    return 0;
  } catch (const VelixError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "velix: %s\n", error.what());
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "velix: %s\n", out_of_memory_text);
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "velix: internal error: %s\n", message_text(error.what()).c_str());
  }
  return 1;
}

}  // namespace velix
