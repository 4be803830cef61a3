// Runs stopped from outside, and two runs in one folder: the results of the
// earlier run stay byte for byte as they were, and nothing of the stopped run
// passes for a result.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tests/child_process.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

// A simulated case here: params.txt runs 25 iterations, long.txt a million
// (minutes: long enough to be stopped in the middle).
void write_case() {
  const std::string command =
      std::string(VELIX_SIMULATOR) + " --out . --probes 500 --burn-in 5 --sampling 20 > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string params = read_file("params.txt");
  ASSERT_TRUE(params.ends_with("\n20\n"));
  params.replace(params.size() - 3, 3, "1000000\n");
  write_file("long.txt", params);
}

// The .vlx files here and their bytes.
std::map<std::string, std::string> results_here() {
  std::map<std::string, std::string> results;
  for (const std::string& name : files_here())
    if (name.ends_with(".vlx")) results[name] = read_file(name);
  return results;
}

// A finished short run: the earlier results of the folder.
std::map<std::string, std::string> earlier_results() {
  Child run({.arguments = {"params.txt"}});
  EXPECT_EQ(exit_code(run.wait()), 0) << read_file("err.txt");
  return results_here();
}

// Waits until the long run's chain has written part of its trace.
bool chain_under_way() {
  return eventually([] { return size_of("VARIANCES.vlx.partial") > 1000; });
}

class StoppedRun : public ::testing::TestWithParam<int> {};

TEST_P(StoppedRun, LeavesTheEarlierResultsAndNothingOfItsOwn) {
  ScratchDir scratch;
  write_case();
  const auto before = earlier_results();
  ASSERT_EQ(before.size(), 8u);
  Child run({.arguments = {"long.txt"}, .errors = "long_err.txt"});
  ASSERT_TRUE(chain_under_way());
  EXPECT_TRUE(fs::exists("velix.lock"));
  EXPECT_EQ(read_file("velix.lock").substr(0, std::to_string(run.pid()).size() + 1), std::to_string(run.pid()) + "\n");
  run.send(GetParam());
  const int status = run.wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), GetParam());
  EXPECT_EQ(results_here(), before);
  EXPECT_FALSE(fs::exists("VARIANCES.vlx.partial"));
  EXPECT_FALSE(fs::exists("velix.lock"));
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedRun, ::testing::Values(SIGINT, SIGTERM, SIGHUP), [](const auto& info) {
  return info.param == SIGINT ? "SIGINT" : info.param == SIGTERM ? "SIGTERM" : "SIGHUP";
});

TEST(KilledRun, LeavesItsPartialFilesForTheNextRunToRemove) {
  ScratchDir scratch;
  write_case();
  const auto before = earlier_results();
  Child run({.arguments = {"long.txt"}, .errors = "long_err.txt"});
  ASSERT_TRUE(chain_under_way());
  run.send(SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(run.wait()));
  EXPECT_EQ(results_here(), before);
  EXPECT_TRUE(fs::exists("VARIANCES.vlx.partial"));
  EXPECT_TRUE(fs::exists("velix.lock"));

  Child next({.arguments = {"params.txt"}});
  EXPECT_EQ(exit_code(next.wait()), 0);
  EXPECT_NE(read_file("err.txt").find("velix: warning: velix.lock: process " + std::to_string(run.pid()) +
                                      " ended before its run was finished; its lock is taken over and the partial "
                                      "files it left are removed: VARIANCES.vlx.partial\n"),
            std::string::npos)
      << read_file("err.txt");
  EXPECT_FALSE(fs::exists("VARIANCES.vlx.partial"));
  EXPECT_FALSE(fs::exists("velix.lock"));
  // The same short run again: the same files, the summary's clock lines aside.
  auto again = results_here();
  ASSERT_EQ(again.size(), before.size());
  again["SUMMARY.vlx"] = before.at("SUMMARY.vlx");
  EXPECT_EQ(again, before);
}

TEST(TwoRuns, TheSecondStopsAtOnceNamingTheFirst) {
  ScratchDir scratch;
  write_case();
  const auto before = earlier_results();
  Child first({.arguments = {"long.txt"}, .errors = "first_err.txt"});
  ASSERT_TRUE(chain_under_way());
  Child second({.arguments = {"params.txt"}, .output = "second_out.txt", .errors = "second_err.txt"});
  EXPECT_EQ(exit_code(second.wait()), 1);
  EXPECT_EQ(read_file("second_err.txt"),
            "velix: velix.lock: folder in use: another velix run (process " + std::to_string(first.pid()) +
                ") is writing its results in this folder; wait until it has ended, or run in another folder\n");
  EXPECT_EQ(read_file("second_out.txt").find("Iteration"), std::string::npos);
  EXPECT_EQ(results_here(), before);
  EXPECT_TRUE(fs::exists("velix.lock"));  // still the first run's
  first.send(SIGTERM);
  first.wait();
  EXPECT_EQ(results_here(), before);
  EXPECT_FALSE(fs::exists("velix.lock"));
}

}  // namespace
}  // namespace velix::testing
