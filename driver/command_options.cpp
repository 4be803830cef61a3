/*
 * Turns the exceptions by which CLI11 reports help and errors into text and an exit status.
 */
#include "driver/command_options.h"

#include <cstdio>

namespace velix {

std::optional<int> parse_command_options(CLI::App& app, int argc, char** argv, const char* name) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // CallForHelp derives from ParseError, so its handler must stay first.
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "velix %s: %s\nvelix %s: see velix %s --help\n", name, error.what(), name, name);
    return 2;
  }
  return std::nullopt;
}

}  // namespace velix
