// The results folder of a run: files written under partial names and moved
// into place only by a run that succeeds, a lock that keeps a second run out
// and is taken over from a process that died, and a warning for the result
// files of an earlier run that stay beside the new ones.
#include "core/result_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/output_file.h"
#include "core/velix_error.h"
#include "tests/small_case.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> everything_here() {
  std::map<std::string, std::string> files;
  for (const std::string& name : files_here()) files[name] = read_file(name);
  return files;
}

WarningLog quiet_log() {
  WarningLog log;
  log.show_on(nullptr);
  return log;
}

void write_result(ResultFolder* folder, const std::string& name, const std::string& text) {
  OutputFile file(folder, name);
  file.line(text);
  file.close();
}

TEST(ResultFolder, ResultsTakeTheirNamesOnlyAtCommit) {
  ScratchDir scratch;
  write_file("A.vlx", "earlier\n");
  WarningLog log = quiet_log();
  {
    ResultFolder folder(log);
    EXPECT_EQ(read_file("velix.lock"), std::to_string(getpid()) + "\n");
    write_result(&folder, "A.vlx", "new");
    write_result(&folder, "B.vlx", "new");
    EXPECT_EQ(read_file("A.vlx"), "earlier\n");
    EXPECT_EQ(read_file("A.vlx.partial"), "new\n");
    EXPECT_FALSE(fs::exists("B.vlx"));
    // A file named with its folder is no result file: written as it is named.
    fs::create_directory("sub");
    write_result(&folder, "sub/other.txt", "direct");
    EXPECT_EQ(read_file("sub/other.txt"), "direct\n");
    fs::remove_all("sub");
    EXPECT_EQ(read_file("velix.lock"), std::to_string(getpid()) + "\nA.vlx.partial\nB.vlx.partial\n");
    folder.commit();
  }
  EXPECT_EQ(everything_here(), (std::map<std::string, std::string>{{"A.vlx", "new\n"}, {"B.vlx", "new\n"}}));
  EXPECT_TRUE(log.all().empty());
  write_result(nullptr, "C.vlx", "no folder given");
  EXPECT_EQ(read_file("C.vlx"), "no folder given\n");
}

TEST(ResultFolder, WithoutCommitTheFolderIsAsBefore) {
  ScratchDir scratch;
  write_file("A.vlx", "earlier\n");
  write_file("notes.txt", "mine\n");
  const auto before = everything_here();
  WarningLog log = quiet_log();
  {
    ResultFolder folder(log);
    write_result(&folder, "A.vlx", "new");
    OutputFile open_one(&folder, "B.vlx");
    open_one.line("cut");
  }
  EXPECT_EQ(everything_here(), before);
}

TEST(ResultFolder, ASecondHolderStopsNamingTheFirst) {
  ScratchDir scratch;
  WarningLog log = quiet_log();
  const FolderLock first(AT_FDCWD, LOCK_FILE_NAME, LOCK_FILE_NAME);
  try {
    ResultFolder second(log);
    FAIL() << "the second holder took the folder";
  } catch (const VelixError& error) {
    EXPECT_EQ(std::string(error.what()),
              "velix.lock: folder in use: another velix run (process " + std::to_string(getpid()) +
                  ") is writing its results in this folder; wait until it has ended, or run in another folder");
  }
  EXPECT_EQ(read_file("velix.lock"), std::to_string(getpid()) + "\n");
}

TEST(ResultFolder, TakesOverTheLockOfAProcessThatDied) {
  ScratchDir scratch;
  // Nobody holds this lock file: its process ended (SIGKILL) in the middle.
  write_file("velix.lock", "4321\nVARIANCES.vlx.partial\nSUMMARY.vlx.partial\n../elsewhere.partial\nchip.txt\n");
  write_file("VARIANCES.vlx.partial", "cut");
  write_file("VARIANCES.vlx", "earlier\n");
  write_file("chip.txt", "input\n");
  write_file("notes.partial", "not named in the lock\n");
  WarningLog log = quiet_log();
  {
    ResultFolder folder(log);
    EXPECT_EQ(read_file("velix.lock"), std::to_string(getpid()) + "\n");
  }
  EXPECT_EQ(everything_here(), (std::map<std::string, std::string>{{"VARIANCES.vlx", "earlier\n"},
                                                                   {"chip.txt", "input\n"},
                                                                   {"notes.partial", "not named in the lock\n"}}));
  ASSERT_EQ(log.all().size(), 1u);
  EXPECT_EQ(log.all()[0],
            "velix.lock: process 4321 ended before its run was finished; its lock is taken over and the partial files "
            "it left are removed: VARIANCES.vlx.partial");
}

// A process that died while it moved its files into place may have left a
// folder of two runs: the next run says so.
TEST(ResultFolder, SaysWhenTheProcessThatDiedWasMovingItsFiles) {
  ScratchDir scratch;
  write_file("velix.lock", "4321\nA.vlx.partial\n> moving\n");
  WarningLog log = quiet_log();
  { ResultFolder folder(log); }
  ASSERT_EQ(log.all().size(), 1u);
  EXPECT_EQ(log.all()[0],
            "velix.lock: process 4321 ended before its run was finished; its lock is taken over; it ended while it "
            "moved its finished files into place, so the result files here may be partly its own and partly of the "
            "run before it: run again");
  write_file("velix.lock", "4321\n> moving\n> moved\n");
  WarningLog calm = quiet_log();
  { ResultFolder folder(calm); }
  ASSERT_EQ(calm.all().size(), 1u);
  EXPECT_EQ(calm.all()[0].find("moved its finished files"), std::string::npos);
}

// A folder that never replaces a file: only a file this run put in place
// itself may be written again; a file that was there is never moved over.
TEST(ResultFolder, WithoutReplacingOnlyItsOwnFilesAreWrittenAgain) {
  ScratchDir scratch;
  WarningLog log = quiet_log();
  fs::create_directory("out");
  {
    ResultFolder folder(log, "out", {.replace = false, .subfolders = {"input"}});
    write_result(&folder, "out/input/params.txt", "first");
    folder.commit();
    write_result(&folder, "out/input/params.txt", "second");
    EXPECT_EQ(read_file("out/input/params.txt"), "first\n");
    folder.commit();
    EXPECT_EQ(read_file("out/input/params.txt"), "second\n");
    write_file("out/theirs.txt", "theirs\n");
    write_result(&folder, "out/theirs.txt", "mine");
    EXPECT_EQ(error_of([&] { folder.commit(); }),
              "out/theirs.txt: cannot move into place: a file of this name that this run did not write is in the way: "
              "move it, and run again");
    EXPECT_EQ(read_file("out/theirs.txt"), "theirs\n");
  }
  EXPECT_FALSE(fs::exists("out/theirs.txt.partial"));
}

TEST(ResultFolder, AFolderThatCannotHoldALockIsNamed) {
  ScratchDir scratch;
  WarningLog log = quiet_log();
  try {
    ResultFolder folder(log, "missing");
    FAIL() << "a folder that does not exist was taken";
  } catch (const VelixError& error) {
    EXPECT_EQ(std::string(error.what()), "missing/velix.lock: cannot create: No such file or directory");
  }
}

// A rerun with the contrasts of effect 2 switched off leaves the earlier
// contrast files beside the new results, and says so once.
TEST(ResultFolder, RunNamesEarlierResultsItDidNotWrite) {
  ScratchDir scratch;
  SmallCase input;
  input.write();
  ASSERT_TRUE(run_here("params.txt").ok);
  input.params[9] = "2 0 0.5 4.0";
  input.write();
  auto state = std::make_unique<AnalysisState>();
  state->warnings.show_on(nullptr);
  ASSERT_TRUE(run_here("params.txt", *state).ok);
  const std::string expected =
      "1 result file(s) of an earlier run here were not written by this run and stay as they were: "
      "D_EFFECT02_01vs02.vlx";
  EXPECT_EQ(state->warnings.all().back(), expected);
}

// A run that fails at its last result file (here one that cannot be made)
// leaves the earlier results and removes the files it had written.
TEST(ResultFolder, FailedRunLeavesTheEarlierResults) {
  ScratchDir scratch;
  SmallCase().write();
  ASSERT_TRUE(run_here("params.txt").ok);
  fs::create_directory("SUMMARY.vlx.partial");
  const auto before = everything_here();
  const RunResult run = run_here("params.txt");
  ASSERT_FALSE(run.ok);
  EXPECT_EQ(run.error, "SUMMARY.vlx: cannot create: Is a directory");
  EXPECT_EQ(everything_here(), before);
}

// A link planted under a partial name, a result's name or the lock's is
// never written through: the run stops naming it, and the link's target and
// the earlier results stay as they were.
TEST(ResultFolder, APlantedLinkIsNamedAndNotFollowed) {
  struct Case {
    const char* link;
    const char* message;
  };
  const Case cases[] = {
      {"VARIANCES.vlx.partial", "VARIANCES.vlx.partial: cannot create: it is a symbolic link"},
      {"SUMMARY.vlx", "SUMMARY.vlx: cannot create: it is a symbolic link"},
      {"velix.lock", "velix.lock: cannot create: it is a symbolic link"},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    SmallCase().write();
    ASSERT_TRUE(run_here("params.txt").ok);
    write_file("target.txt", "the user's\n");
    if (fs::exists(c.link)) fs::remove(c.link);
    fs::create_symlink("target.txt", c.link);
    const auto before = everything_here();
    const RunResult run = run_here("params.txt");
    ASSERT_FALSE(run.ok) << c.link;
    EXPECT_EQ(run.error.rfind(c.message, 0), 0u) << run.error;
    EXPECT_EQ(everything_here(), before) << c.link;
    EXPECT_TRUE(fs::is_symlink(c.link));
  }
}

// A lock file with a second name would truncate a file of the user's.
TEST(ResultFolder, ALockFileWithASecondNameIsRefused) {
  ScratchDir scratch;
  write_file("mine.txt", "keep\n");
  fs::create_hard_link("mine.txt", "velix.lock");
  WarningLog log = quiet_log();
  EXPECT_NE(error_of([&] { ResultFolder folder(log); }).find("velix.lock: cannot create: it is not a lock file"),
            std::string::npos);
  EXPECT_EQ(read_file("mine.txt"), "keep\n");
}

}  // namespace
}  // namespace velix::testing
