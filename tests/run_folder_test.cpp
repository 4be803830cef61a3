// The results folder of `velix run` against what a user or another process
// has put there: --force never removes an input of the run or a file VELIX
// did not write, the lock comes before anything of the folder is touched,
// and no file is written through a planted link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "core/folder_lock.h"
#include "core/result_folder.h"
#include "driver/run_manifest.h"
#include "tests/child_process.h"
#include "tests/matrix_case.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

std::string run_into(const std::string& folder, const std::string& expr = "expr.tsv",
                     const std::string& sheet = "sheet.tsv") {
  return "run --expr " + expr + " --samples " + sheet +
         " --effect treatment=ctl,low,high --burn-in 5 --sampling 20 --threads 2 --out " + folder;
}

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// `velix run --out . --force` with the matrix and the sheet in ./input/ and
// a file of the user's in ./tables/: all stay, over two runs.
TEST(RunFolder, ForceNeverRemovesTheInputsOrTheUsersFiles) {
  ScratchDir scratch;
  fs::create_directories("input");
  fs::create_directories("tables");
  MatrixCase().write("input/expr.tsv", "input/sheet.tsv");
  write_file("tables/annotation.txt", "mine\n");
  const std::string expr = read_file("input/expr.tsv"), sheet = read_file("input/sheet.tsv");
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(velix(run_into(".", "input/expr.tsv", "input/sheet.tsv") + " --force"), 0) << read_file("err.txt");
    EXPECT_EQ(read_file("input/expr.tsv"), expr);
    EXPECT_EQ(read_file("input/sheet.tsv"), sheet);
    EXPECT_EQ(read_file("tables/annotation.txt"), "mine\n");
    EXPECT_TRUE(fs::exists("input/params.txt"));
  }
  // A matrix under a name the run writes is an input: refused, and kept.
  fs::rename("input/expr.tsv", "input/expression.txt");
  EXPECT_EQ(velix(run_into(".", "input/expression.txt", "input/sheet.tsv") + " --force"), 1);
  EXPECT_TRUE(has(read_file("err.txt"), "so --force leaves them: input/expression.txt; move them"))
      << read_file("err.txt");
  EXPECT_EQ(read_file("input/expression.txt"), expr);
}

// The lock is taken before the input is read: a run into a folder in use
// stops at once, whatever its input; a run that fails before it writes
// leaves no folder it made.
TEST(RunFolder, TheLockComesFirstAndAFailedStartLeavesNothing) {
  ScratchDir scratch;
  MatrixCase().write();
  fs::create_directory("results");
  {
    const int folder = open("results", O_RDONLY | O_DIRECTORY);
    const FolderLock held(folder, LOCK_FILE_NAME, "results/velix.lock");
    EXPECT_EQ(velix(run_into("results", "missing.tsv")), 1);
    EXPECT_TRUE(has(read_file("err.txt"), "results/velix.lock: folder in use")) << read_file("err.txt");
    close(folder);
  }
  EXPECT_EQ(velix(run_into("fresh", "missing.tsv")), 1);
  EXPECT_TRUE(has(read_file("err.txt"), "missing.tsv")) << read_file("err.txt");
  EXPECT_FALSE(fs::exists("fresh"));

  // Finished results found in the folder are never replaced without --force.
  ASSERT_EQ(velix(run_into("results")), 0) << read_file("err.txt");
  const std::string manifest = read_file("results/velix-run.txt");
  EXPECT_EQ(velix(run_into("results")), 1);
  EXPECT_TRUE(has(read_file("err.txt"), "the folder already holds files"));
  EXPECT_EQ(read_file("results/velix-run.txt"), manifest);
}

// A link planted in the folder is named and never written through; its
// target stays as it was.
TEST(RunFolder, APlantedLinkIsNamedAndItsTargetStays) {
  struct Case {
    const char* name;       // in results/, after a finished run
    bool folder_target;     // the link names a folder
    const char* arguments;  // the command after the link is planted
    const char* message;
  };
  const Case cases[] = {
      {"velix.lock", false, "force", "results/velix.lock: cannot create: it is a symbolic link"},
      {"VARIANCES.vlx.partial", false, "force", "results/VARIANCES.vlx.partial: cannot write: it is a symbolic link"},
      {"report.html", false, "force", "results/report.html: cannot write: it is a symbolic link"},
      {"tables", true, "force", "results/tables: cannot write: it is a symbolic link"},
      {"input", true, "force", "results/input: cannot write: it is a symbolic link"},
      {"report.html", false, "report", "report.html: cannot create: it is a symbolic link"},
      {"velix-run.txt", false, "report", "results/velix-run.txt: cannot open: it is a symbolic link"},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    MatrixCase().write();
    ASSERT_EQ(velix(run_into("results")), 0) << read_file("err.txt");
    fs::remove_all(fs::path("results") / c.name);
    if (c.folder_target) {
      fs::create_directory("target");
      write_file("target/keep.txt", "the user's\n");
    } else {
      write_file("target", "the user's\n");
    }
    fs::create_symlink(fs::absolute("target"), fs::path("results") / c.name);
    const std::string arguments =
        std::string(c.arguments) == "force" ? run_into("results") + " --force" : std::string("report results");
    EXPECT_EQ(velix(arguments), 1) << c.name;
    EXPECT_TRUE(has(read_file("err.txt"), c.message)) << c.name << "\n" << read_file("err.txt");
    if (c.folder_target) {
      EXPECT_EQ(read_file("target/keep.txt"), "the user's\n") << c.name;
      EXPECT_EQ(std::distance(fs::directory_iterator("target"), fs::directory_iterator()), 1) << c.name;
    } else {
      EXPECT_EQ(read_file("target"), "the user's\n") << c.name;
    }
    EXPECT_TRUE(fs::is_symlink(fs::path("results") / c.name)) << c.name;
  }
}

// tables/ replaced by a link while the chain runs: the tables are not
// written into the link's target, and the run says why.
TEST(RunFolder, TablesReplacedByALinkDuringTheChainAreNotWrittenThrough) {
  ScratchDir scratch;
  MatrixCase().write();
  fs::create_directory("target");
  fs::create_directory("results");
  fs::create_directory("results/tables");
  Child run({.arguments = {"run", "--expr", "expr.tsv", "--samples", "sheet.tsv", "--effect", "treatment", "--burn-in",
                           "10", "--sampling", "20000", "--threads", "2", "--out", "results", "--force"}});
  ASSERT_TRUE(eventually([] { return size_of("results/VARIANCES.vlx.partial") > 0; })) << read_file("err.txt");
  fs::remove("results/tables");
  fs::create_directory_symlink(fs::absolute("target"), "results/tables");
  EXPECT_EQ(exit_code(run.wait()), 1);
  EXPECT_TRUE(has(read_file("err.txt"), "results/tables: cannot write: it is a symbolic link")) << read_file("err.txt");
  EXPECT_TRUE(fs::is_empty("target"));
  EXPECT_TRUE(has(read_file("results/velix-run.txt"), "velix run unfinished"));
}

// `velix report` rewrites the page of a finished run and the run's manifest
// follows it, so that --force later knows the new page as VELIX's own.
TEST(RunFolder, TheReportOfAFinishedRunStaysKnownToForce) {
  ScratchDir scratch;
  MatrixCase().write();
  ASSERT_EQ(velix(run_into("results")), 0) << read_file("err.txt");
  write_file("results/diagnostics.txt", "a line of the user's\n");  // the page changes with the warnings it lists
  ASSERT_EQ(velix("report results"), 0) << read_file("err.txt");
  ASSERT_EQ(velix(run_into("results") + " --force"), 1);  // the changed diagnostics.txt stays
  EXPECT_TRUE(has(read_file("err.txt"), "so --force leaves them: diagnostics.txt;")) << read_file("err.txt");
  fs::remove("results/diagnostics.txt");
  ASSERT_EQ(velix(run_into("results") + " --force"), 0) << read_file("err.txt");
}

// Each way of filling a results folder hands the folder to every writer of
// its files: each file stands there as the manifest names it, none was
// written around the folder, under its final name, or changed after the
// manifest was written.
TEST(RunFolder, EveryWayInWritesEachFileThroughTheFolder) {
  ScratchDir scratch;
  MatrixCase().write();
  const std::string settled =
      "run --expr expr.tsv --samples sheet.tsv --effect treatment=ctl,low,high --seed 5 "
      "--threads 2 --out settled";
  for (const std::string& command :
       {run_into("plain"), settled, run_into("chain1") + " --chain 1 --of 2", run_into("chain2") + " --chain 2 --of 2",
        std::string("combine pooled chain1 chain2"), std::string("report plain")})
    ASSERT_EQ(velix(command), 0) << command << "\n" << read_file("err.txt");
  for (const char* folder : {"plain", "settled", "chain1", "pooled"}) {
    const std::optional<RunManifest> manifest = read_run_manifest(folder);
    ASSERT_TRUE(manifest && manifest->finished) << folder;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> named;
    for (const ResultFile& file : manifest->files) named[file.name] = {file.size, file.hash};
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> standing;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
      const std::string name = fs::relative(entry.path(), folder).string();
      if (!entry.is_regular_file() || name == RUN_MANIFEST_FILE) continue;
      const std::string bytes = read_file(entry.path());
      standing[name] = {bytes.size(), continue_hash(FNV_START, bytes.data(), bytes.size())};
    }
    EXPECT_EQ(standing, named) << folder;
  }
}

}  // namespace
}  // namespace velix::testing
