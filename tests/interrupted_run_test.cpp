// Runs stopped from outside, and two runs in one folder: the results of the
// earlier run stay byte for byte as they were, and nothing of the stopped run
// passes for a result.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "core/result_folder.h"
#include "tests/child_process.h"
#include "tests/matrix_case.h"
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

// The classic run killed at every step of writing its files: the earlier
// results stay byte for byte, unless it died while it moved its files into
// place, which the next run then says.
TEST(KilledRun, AtEveryStepLeavesTheEarlierResultsOrTheNextRunSaysSo) {
  ScratchDir scratch;
  write_case();
  auto before = earlier_results();
  int moving_steps = 0;
  for (int step = 1;; ++step) {
    const std::string context = "VELIX_KILL_AT=" + std::to_string(step);
    const std::string command =
        "VELIX_KILL_AT=" + std::to_string(step) + " " + VELIX_BINARY + " params.txt > out.txt 2> err.txt < /dev/null";
    const int status = std::system(command.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
    ASSERT_EQ(WEXITSTATUS(status), 128 + SIGKILL) << context;
    const std::string lock = read_file("velix.lock");
    const std::size_t marker = lock.rfind("\n> mov");
    const bool moving = marker != std::string::npos && lock.compare(marker, 10, "\n> moving\n") == 0;
    EXPECT_TRUE(moving || results_here() == before) << context << ": the earlier results changed";
    moving_steps += moving;
    Child next({.arguments = {"params.txt"}});
    ASSERT_EQ(exit_code(next.wait()), 0) << context;
    EXPECT_EQ(read_file("err.txt").find("moved its finished files into place") != std::string::npos, moving) << context;
    EXPECT_FALSE(fs::exists("velix.lock"));
    // The same run again: the same files, the summary's clock lines aside.
    auto again = results_here();
    again["SUMMARY.vlx"] = before.at("SUMMARY.vlx");
    EXPECT_TRUE(again == before) << context;
    before = results_here();
    ASSERT_LT(step, 200);
  }
  EXPECT_GE(moving_steps, 8);  // a kill before each of the eight files is moved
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

// `velix run` stopped at every step of writing its results folder, and cut
// by a file-size limit at every size: the folder then holds the complete
// results of a run, or what its manifest names as written so far, whole, with
// the manifest saying the run did not finish; never a cut file under its name.
namespace velix::testing {
namespace {

const std::string matrix_run =
    "run --expr expr.tsv --samples sheet.tsv --effect treatment=ctl,low,high --covariate dose --groups batch "
    "--burn-in 10 --sampling 40 --threads 2 --out results";

// `ENVIRONMENT velix ARGUMENTS` through the shell: its status (128 + N: signal N).
int shell_velix(const std::string& environment, const std::string& arguments) {
  const std::string command = environment + " " + VELIX_BINARY + " " + arguments + " > out.txt 2> err.txt < /dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Listed {
  std::uint64_t size, hash;
};

// Checks the invariant above for `folder`; true when its manifest says finished.
bool expect_whole_or_unfinished(const fs::path& folder, const std::string& context) {
  if (!fs::exists(folder)) return false;
  std::map<std::string, Listed> listed;
  bool finished = false;
  if (fs::exists(folder / "velix-run.txt")) {
    std::istringstream in(read_file(folder / "velix-run.txt"));
    std::string line;
    finished = std::getline(in, line) && line == "velix run finished";
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string word, hash, name;
      Listed file{};
      if (words >> word >> file.size >> hash >> name && word == "file")
        listed[name] = {file.size, std::stoull(hash, nullptr, 16)};
    }
  }
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), folder).string();
    if (name == "velix-run.txt" || name == "velix.lock" || name.ends_with(".partial")) continue;
    const auto it = listed.find(name);
    if (it == listed.end()) {
      ADD_FAILURE() << context << ": " << name << " stands under its name but the manifest does not name it";
      continue;
    }
    const std::string bytes = read_file(entry.path());
    EXPECT_EQ(bytes.size(), it->second.size) << context << ": " << name << " is cut";
    EXPECT_EQ(continue_hash(FNV_START, bytes.data(), bytes.size()), it->second.hash) << context << ": " << name;
  }
  if (finished) {
    for (const auto& [name, file] : listed) EXPECT_TRUE(fs::exists(folder / name)) << context << ": " << name;
  }
  return finished;
}

// After a fault: the report and a rerun without --force say the run did not
// finish; a rerun with --force finishes it.
void expect_said_unfinished_then_rerun(const std::string& context) {
  const bool listed = fs::exists("results/velix-run.txt");
  if (listed) {
    EXPECT_EQ(shell_velix("", "report results"), 1) << context;
    EXPECT_NE(read_file("err.txt").find("velix: results/velix-run.txt: unfinished run: the velix run in this folder"),
              std::string::npos)
        << context << "\n"
        << read_file("err.txt");
    if (fs::exists("results/input/params.txt")) {
      // The prompt's 20 characters hold no folder: checked from the input folder.
      const std::string command =
          "cd results/input && " + std::string(VELIX_BINARY) + " check params.txt > ../../out.txt 2>&1 < /dev/null";
      EXPECT_NE(std::system(command.c_str()), -1);
      EXPECT_NE(read_file("out.txt").find("results/velix-run.txt: the velix run in this folder"), std::string::npos)
          << context << "\n"
          << read_file("out.txt");
    }
    EXPECT_EQ(shell_velix("", matrix_run), 1) << context;
    EXPECT_NE(read_file("err.txt").find("it holds a velix run that did not finish"), std::string::npos)
        << context << "\n"
        << read_file("err.txt");
  }
  ASSERT_EQ(shell_velix("", matrix_run + " --force"), 0) << context << "\n" << read_file("err.txt");
  EXPECT_TRUE(expect_whole_or_unfinished("results", context + ", rerun"));
}

TEST(StoppedMatrixRun, AtEveryStepTheFolderIsWholeOrSaysUnfinished) {
  ScratchDir scratch;
  MatrixCase().write();
  int steps = 0;
  for (const char* how : {"VELIX_KILL_AT", "VELIX_INTERRUPT_AT"}) {
    const int signal_status = 128 + (std::string(how) == "VELIX_KILL_AT" ? SIGKILL : SIGINT);
    for (int step = 1;; ++step) {
      const std::string context = std::string(how) + "=" + std::to_string(step);
      fs::remove_all("results");
      const int status = shell_velix(std::string(how) + "=" + std::to_string(step), matrix_run);
      if (status == 0) {
        EXPECT_TRUE(expect_whole_or_unfinished("results", context));
        steps = step;
        break;
      }
      ASSERT_EQ(status, signal_status) << context << "\n" << read_file("err.txt");
      EXPECT_FALSE(expect_whole_or_unfinished("results", context)) << context;
      if (signal_status == 128 + SIGINT && fs::exists("results")) {
        EXPECT_FALSE(fs::exists("results/velix.lock")) << context;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator("results"))
          EXPECT_FALSE(entry.path().string().ends_with(".partial")) << context << ": " << entry.path();
      } else {
        expect_said_unfinished_then_rerun(context);
      }
      ASSERT_LT(step, 500);
    }
  }
  EXPECT_GT(steps, 40);  // every file made, closed and moved, and the manifest
}

// With --force over the finished results of an earlier run.
TEST(StoppedMatrixRun, OverAnEarlierRunWithForceTheFolderIsWholeOrSaysUnfinished) {
  ScratchDir scratch;
  MatrixCase().write();
  for (int step = 1;; ++step) {
    const std::string context = "VELIX_KILL_AT=" + std::to_string(step);
    fs::remove_all("results");
    ASSERT_EQ(shell_velix("", matrix_run), 0);
    const int status = shell_velix("VELIX_KILL_AT=" + std::to_string(step), matrix_run + " --force --seed 3");
    if (status == 0) break;
    ASSERT_EQ(status, 128 + SIGKILL) << context << "\n" << read_file("err.txt");
    expect_whole_or_unfinished("results", context);
    ASSERT_LT(step, 500);
  }
}

TEST(FileSizeLimitedMatrixRun, AtEverySizeTheFolderIsWholeOrSaysUnfinished) {
  ScratchDir scratch;
  MatrixCase().write();
  ASSERT_EQ(shell_velix("", matrix_run), 0);
  std::set<std::uintmax_t> limits = {0, 1};
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator("results"))
    if (entry.is_regular_file()) limits.insert({entry.file_size() - 1, entry.file_size() / 2});
  for (const std::uintmax_t limit : limits) {
    const std::string context = "file-size limit " + std::to_string(limit);
    fs::remove_all("results");
    Child run({.arguments = {"run", "--expr", "expr.tsv", "--samples", "sheet.tsv", "--effect",
                             "treatment=ctl,low,high", "--covariate", "dose", "--groups", "batch", "--burn-in", "10",
                             "--sampling", "40", "--threads", "2", "--out", "results"},
               .output = "/dev/null",
               .errors = "/dev/null",
               .file_size_limit = limit});
    const int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status)) << context;
    if (exit_code(status) == 0) {
      EXPECT_TRUE(expect_whole_or_unfinished("results", context));
      continue;
    }
    EXPECT_EQ(exit_code(status), 1) << context;
    EXPECT_FALSE(expect_whole_or_unfinished("results", context));
    EXPECT_FALSE(fs::exists("results/velix.lock")) << context;
    expect_said_unfinished_then_rerun(context);
  }
}

}  // namespace
}  // namespace velix::testing
