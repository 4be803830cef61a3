// A screen that is closed, full or read only in part never stops a run: the
// result files are all written, the loss is said once, the status is 0. And
// a file-size limit is a write error like any other, naming the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "tests/child_process.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

// A simulated case of 525 iterations: the screen gets more than a pipe holds.
void write_case() {
  const std::string command =
      std::string(VELIX_SIMULATOR) + " --out . --probes 300 --burn-in 25 --sampling 500 > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

std::map<std::string, std::string> results_here() {
  std::map<std::string, std::string> results;
  for (const std::string& name : files_here())
    if (name.ends_with(".vlx")) results[name] = read_file(name);
  return results;
}

// The results of a run with its screen in a file, the summary's clock lines
// aside; and that screen.
struct Reference {
  std::map<std::string, std::string> results;
  std::string screen;
};

Reference reference_run() {
  Child run({.arguments = {"params.txt"}, .output = "screen.txt"});
  EXPECT_EQ(exit_code(run.wait()), 0);
  Reference reference{results_here(), read_file("screen.txt")};
  for (const std::string& name : files_here())
    if (name.ends_with(".vlx")) fs::remove(name);
  return reference;
}

// Every result file as in the reference run (SUMMARY.vlx up to its clock).
void expect_reference_results(const Reference& reference) {
  const auto results = results_here();
  ASSERT_EQ(results.size(), reference.results.size());
  for (const auto& [name, text] : reference.results) {
    if (name == "SUMMARY.vlx")
      EXPECT_TRUE(results.at(name).ends_with(" HAVE A NICE DAY!!!!!\n"));
    else
      EXPECT_EQ(results.at(name), text) << name;
  }
}

// The warning is the last thing on standard error, and there once.
void expect_said_once(const std::string& warning) {
  const std::string errors = read_file("err.txt");
  const std::string line = "velix: warning: " + warning + "\n";
  EXPECT_TRUE(errors.ends_with(line)) << errors;
  EXPECT_EQ(errors.find(line), errors.size() - line.size()) << "said more than once";
}

constexpr const char* lost = "; the screen output of this run is lost";

// A pipe on standard output whose reader takes `lines` lines, then closes it
// (`head -1` for one line); the run goes on, all its writes refused.
class ClosedPipe : public ::testing::TestWithParam<int> {};

TEST_P(ClosedPipe, TheRunFinishesAndSaysOnceThatTheScreenIsLost) {
  ScratchDir scratch;
  write_case();
  const Reference reference = reference_run();
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);  // the child keeps only its write end
  Child run({.arguments = {"params.txt"}, .output_fd = ends[1]});
  close(ends[1]);
  std::string read;
  for (char c; std::count(read.begin(), read.end(), '\n') < GetParam() && ::read(ends[0], &c, 1) == 1;) read += c;
  close(ends[0]);
  EXPECT_EQ(exit_code(run.wait()), 0);
  EXPECT_EQ(reference.screen.substr(0, read.size()), read);
  expect_reference_results(reference);
  expect_said_once(std::string("standard output: write error: Broken pipe") + lost);
}

INSTANTIATE_TEST_SUITE_P(LinesRead, ClosedPipe, ::testing::Values(0, 1));

struct LostScreen {
  const char* name;
  ChildSetup setup;
  const char* warning;
};

void PrintTo(const LostScreen& screen, std::ostream* os) { *os << "standard output " << screen.name; }

class LostScreenCase : public ::testing::TestWithParam<LostScreen> {};

TEST_P(LostScreenCase, TheRunFinishesAndSaysOnceThatTheScreenIsLost) {
  ScratchDir scratch;
  write_case();
  const Reference reference = reference_run();
  Child run(GetParam().setup);
  EXPECT_EQ(exit_code(run.wait()), 0);
  expect_reference_results(reference);
  expect_said_once(std::string(GetParam().warning) + lost);
}

INSTANTIATE_TEST_SUITE_P(Screens, LostScreenCase,
                         ::testing::Values(LostScreen{"full",
                                                      {.arguments = {"params.txt"}, .output = "/dev/full"},
                                                      "standard output: write error: No space left on device"},
                                           LostScreen{"closed",
                                                      {.arguments = {"params.txt"}, .close_output = true},
                                                      "standard output is closed"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under a file-size limit the first file to pass it (the trace, in the middle
// of the chain) is named, the run stops with status 1, and the results of the
// earlier run stay as they were.
TEST(FileSizeLimit, IsAWriteErrorNamingTheFile) {
  ScratchDir scratch;
  write_case();
  Child earlier({.arguments = {"params.txt"}});
  ASSERT_EQ(exit_code(earlier.wait()), 0);
  const auto before = results_here();
  Child run({.arguments = {"params.txt"}, .file_size_limit = 8000});
  const int status = run.wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string errors = read_file("err.txt");
  EXPECT_TRUE(errors.ends_with("velix: VARIANCES.vlx: write error: File too large\n")) << errors;
  EXPECT_EQ(results_here(), before);
  EXPECT_FALSE(fs::exists("VARIANCES.vlx.partial"));
  EXPECT_FALSE(fs::exists("velix.lock"));
}

}  // namespace
}  // namespace velix::testing
