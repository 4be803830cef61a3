// The velix command as a user starts it: arguments, exit status, and where
// its messages go.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <regex>
#include <string>

#include "core/thread_pool.h"
#include "driver/commands.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

struct Command {
  int status;
  std::string out;
};

// Runs velix with `arguments` and `input` on standard input; standard error
// goes to err.txt in the working directory.
Command velix(const std::string& arguments, const std::string& input = "") {
  write_file("stdin.txt", input);
  const std::string command = std::string(VELIX_BINARY) + " " + arguments + " < stdin.txt 2> err.txt";
  std::FILE* pipe = popen(command.c_str(), "r");
  Command result{0, ""};
  std::array<char, 4096> buffer;
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) result.out.append(buffer.data(), n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(Command, HelpVersionAndWrongArguments) {
  ScratchDir scratch;
  const Command help = velix("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: velix [PARAMFILE]", 0), 0u);
  const Command version = velix("--version");
  EXPECT_EQ(version.status, 0);
  // The version, then the commit ("unknown" outside a git checkout) and the build type.
  EXPECT_TRUE(std::regex_match(version.out, std::regex(R"(velix \d+\.\d+\.\d+ \(commit [^ ,]+, \w+ build\)\n)")))
      << version.out;
  for (const char* wrong : {"--verbose", "a.txt b.txt", "-"}) {
    const Command run = velix(wrong);
    EXPECT_EQ(run.status, 2) << wrong;
    EXPECT_EQ(read_file("err.txt"), "velix: usage: velix [PARAMFILE] (or --help, --version)\n") << wrong;
    EXPECT_EQ(run.out, "") << wrong;
  }
}

TEST(Command, ParameterFileArgumentAnswersThePrompt) {
  ScratchDir scratch;
  copy_fixture("outflag0");
  const Command typed = velix("", "params.txt\n");
  const std::string trace = read_file("VARIANCES.vlx");
  const Command argument = velix("params.txt");
  EXPECT_EQ(typed.status, 0);
  EXPECT_EQ(argument.status, 0);
  EXPECT_EQ(typed.out, argument.out);
  EXPECT_EQ(typed.out, read_file(fixture_path("outflag0", "expected") / "screen.txt"));
  EXPECT_EQ(read_file("VARIANCES.vlx"), trace);
}

TEST(Command, FailureGoesToStandardErrorWithStatusOne) {
  ScratchDir scratch;
  copy_fixture("basic");
  write_file("chipB.txt", "1 2 3 4 5 6 7 8\n");
  const Command run = velix("params.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file("err.txt"),
            "velix: chipB.txt: end of file: the file ends after line 1, before the values of probe 2\n");
  EXPECT_EQ(run.out.find("HAVE A NICE DAY"), std::string::npos);
}

// A thread refused memory in the middle of a loop: the command ends with one
// message that says what ran out and what to do, not with an abort.
TEST(Command, MemoryRefusedToAThreadEndsInOneMessage) {
  ::testing::internal::CaptureStderr();
  const int status = report_failures([] {
    ThreadPool pool(4);
    pool.parallel_for(64, [](int task) {
      if (task == 40) throw std::bad_alloc();
    });
  });
  const std::string message = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(message.rfind("velix: out of memory: ", 0), 0u) << message;
  EXPECT_NE(message.find("fewer threads (velix run --threads N"), std::string::npos) << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

TEST(Command, AnAnswerOfMoreThanTwentyCharactersIsCut) {
  ScratchDir scratch;
  copy_fixture("outflag0");
  std::rename("params.txt", "parameters-of-run-12");  // exactly 20 characters
  EXPECT_EQ(velix("", "parameters-of-run-12-and-more\n").status, 0);
  EXPECT_NE(read_file("SUMMARY.vlx").find(" Parameters file:  parameters-of-run-12\n"), std::string::npos);
}

TEST(Command, NoAnswerAtThePrompt) {
  ScratchDir scratch;
  const Command run = velix("", "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file("err.txt"), "velix: cannot open: no parameter file name was given\n");
}

}  // namespace
}  // namespace velix::testing
