// The manual page velix(1) names every command and every option that the
// program's own help lists, so that it does not fall behind the program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "tests/test_support.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

std::string help_of(const std::string& arguments) {
  const int status = std::system((std::string(VELIX_BINARY) + " " + arguments + " > help.txt 2>&1").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << arguments;
  return read_file("help.txt");
}

// The words of `text` matching `pattern`'s first group.
std::set<std::string> words(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (std::sregex_iterator m(text.begin(), text.end(), pattern), end; m != end; ++m) found.insert((*m)[1].str());
  return found;
}

// How roff source writes `word`: every hyphen escaped, "--seed" as "\-\-seed".
std::string in_roff(const std::string& word) { return std::regex_replace(word, std::regex("-"), "\\-"); }

TEST(ManualPage, NamesEveryCommandAndEveryOptionOfTheHelp) {
  ScratchDir scratch;
  const std::string page = read_file(fs::path(VELIX_EXAMPLES).parent_path() / "docs" / "velix.1");
  const std::regex long_option(R"((?:^|[\s\[,])(--[a-z][a-z0-9-]*))");
  const std::string classic = help_of("--help");
  for (const std::string& option : words(classic, long_option))
    EXPECT_NE(page.find(in_roff(option)), std::string::npos) << "velix " << option;

  const std::set<std::string> commands = words(classic, std::regex(R"(\n  ([a-z]+) +[a-z])"));
  EXPECT_TRUE(commands.contains("run")) << classic;
  for (const std::string& command : commands) {
    EXPECT_NE(page.find("\n.SS velix " + command), std::string::npos) << "velix " << command;
    for (const std::string& option : words(help_of(command + " --help"), long_option))
      EXPECT_NE(page.find(in_roff(option)), std::string::npos) << "velix " << command << " " << option;
  }
}

}  // namespace
}  // namespace velix::testing
