// `velix run` as a user starts it: the results folder it fills, the classic
// run it makes repeatable, the folders it refuses and its options.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/child_process.h"
#include "tests/matrix_case.h"
#include "tests/results_tables.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

// Runs `velix ARGUMENTS` here: standard output to out.txt, standard error to
// err.txt; returns the exit status.
int velix(const std::string& arguments) {
  const std::string command = std::string(VELIX_BINARY) + " " + arguments + " > out.txt 2> err.txt < /dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string small_run =
    "run --expr expr.tsv --samples sheet.tsv --effect treatment=ctl,low,high --covariate dose --groups batch "
    "--burn-in 10 --sampling 40 --threads 2 --out results";

// A result file with SUMMARY.vlx's clock lines left out.
std::string without_clock(const fs::path& file) {
  std::istringstream in(read_file(file));
  std::string kept;
  for (std::string line; std::getline(in, line);)
    if (line.rfind(" Starting ", 0) != 0 && line.rfind(" End ", 0) != 0 && line.rfind(" CPU-time", 0) != 0)
      kept += line + "\n";
  return kept;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(RunCommand, ItsResultFilesAreThoseOfTheClassicRunOfItsInputFolder) {
  ScratchDir scratch;
  MatrixCase().write();
  ASSERT_EQ(velix(small_run + " --seed 77"), 0) << read_file("err.txt");
  const std::set<std::string> vlx = {"D_EFFECT01.vlx",        "D_EFFECT02_01vs02.vlx", "D_EFFECT02_01vs03.vlx",
                                     "D_EFFECT02_02vs03.vlx", "C_EFFECT03.vlx",        "OVERALL_MEANS.vlx",
                                     "OVERALL_SD.vlx",        "OVERALL_PROB.vlx",      "OVERALL_RATIOS.vlx",
                                     "SUMMARY.vlx",           "VARIANCES.vlx"};
  std::set<std::string> expected = vlx;
  expected.insert({"input", "diagnostics.txt", "report.html"});
  expected.insert("tables");
  EXPECT_EQ(names_in("results"), expected);
  // Three level pairs and the covariate, listed by q <= 0.05; with a level
  // and a ratio bound given, by both.
  EXPECT_EQ(check_tables("results"), 4);
  const std::string given = small_run.substr(0, small_run.find("--out")) + "--out given --fdr 0.2 --ratio 1.2";
  ASSERT_EQ(velix(given), 0) << read_file("err.txt");
  EXPECT_EQ(check_tables("given", 0.2, 1.2), 4);
  EXPECT_EQ(names_in("results/input"), (std::set<std::string>{"params.txt", "model.txt", "expression.txt", "probes.tsv",
                                                              "levels.tsv", "excluded.tsv"}));

  // The replay as the note at the end of params.txt gives it.
  const std::string params = read_file("results/input/params.txt");
  const std::string note = "To run this analysis again, here: velix ";
  ASSERT_NE(params.find(note), std::string::npos);
  const std::string replay = params.substr(params.find(note) + note.size());
  EXPECT_EQ(replay, "--seed 77 params.txt\n");
  fs::copy("results/input", "replay");
  fs::current_path("replay");
  ASSERT_EQ(velix(replay.substr(0, replay.size() - 1)), 0) << read_file("err.txt");
  for (const std::string& name : vlx)
    EXPECT_EQ(without_clock(name), without_clock(scratch.path() / "results" / name)) << name;
  EXPECT_NE(read_file("SUMMARY.vlx").find(" HAVE A NICE DAY"), std::string::npos);
}

TEST(RunCommand, TheInputFolderNamesProbesLevelsAndTheProbesLeftOut) {
  ScratchDir scratch;
  MatrixCase().write();
  ASSERT_EQ(velix(small_run), 0) << read_file("err.txt");
  const std::string probes = read_file("results/input/probes.tsv");
  EXPECT_EQ(probes.rfind("line\tid\n1\tprobe_1_at\n2\tprobe_2_at\n", 0), 0u);
  EXPECT_NE(probes.find("\n5\tprobe_6_at\n"), std::string::npos);
  EXPECT_EQ(read_file("results/input/levels.tsv"),
            "effect\tlevel\tname\nmean\t1\tall\ntreatment\t1\tctl\ntreatment\t2\tlow\ntreatment\t3\thigh\ndose\t0\t\n");
  EXPECT_EQ(read_file("results/input/excluded.tsv"), "id\treason\nprobe_5_at\tmissing value for sample M2\n");
  // The arrays in the matrix's order M1..M9: treatment, dose, batch group.
  EXPECT_EQ(read_file("results/input/model.txt"),
            "1 1 0.5 1\n1 2 1 1\n1 3 2 1\n1 1 0 2\n1 2 1.5 2\n1 3 2.5 2\n1 1 0.25 1\n1 2 1 2\n1 3 3 2\n");
  const std::string out = read_file("out.txt");
  EXPECT_NE(out.find("1 sample of the matrix that the sheet does not list is left out"), std::string::npos) << out;
  EXPECT_NE(out.find("1 probe with a missing value left out"), std::string::npos) << out;
  EXPECT_NE(out.find(" 50 of 50 iterations"), std::string::npos) << out;
}

TEST(RunCommand, ALogOfBothStreamsShowsTheWarningsAfterTheModel) {
  ScratchDir scratch;
  MatrixCase().write();
  const std::string command = std::string(VELIX_BINARY) + " " + small_run + " > log.txt 2>&1 < /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string log = read_file("log.txt");
  const std::size_t model = log.find("velix run: analysing 29 probes on 9 arrays");
  const std::size_t warning = log.find("velix: warning: results/input/model.txt: residual group b1 has 4 arrays");
  ASSERT_NE(model, std::string::npos) << log;
  ASSERT_NE(warning, std::string::npos) << log;
  EXPECT_LT(model, warning) << log;
  EXPECT_LT(warning, log.find("velix run: done"));
}

TEST(RunCommand, AFolderThatHoldsFilesIsReplacedOnlyWithForce) {
  ScratchDir scratch;
  MatrixCase().write();
  fs::create_directory("results");
  write_file("results/D_EFFECT09.vlx", "left from another run\n");
  write_file("results/report.html", "left from another run\n");
  write_file("results/notes.txt", "mine\n");
  EXPECT_EQ(velix(small_run), 1);
  EXPECT_NE(read_file("err.txt").find("results: cannot write: the folder already holds files"), std::string::npos)
      << read_file("err.txt");
  EXPECT_EQ(names_in("results"), (std::set<std::string>{"D_EFFECT09.vlx", "notes.txt", "report.html"}));

  ASSERT_EQ(velix(small_run + " --force"), 0) << read_file("err.txt");
  EXPECT_FALSE(fs::exists("results/D_EFFECT09.vlx"));
  EXPECT_NE(read_file("results/report.html"), "left from another run\n");  // the run's own report replaces it
  EXPECT_EQ(read_file("results/notes.txt"), "mine\n");
  EXPECT_TRUE(fs::exists("results/SUMMARY.vlx"));

  write_file("taken", "a file\n");
  EXPECT_EQ(velix(small_run.substr(0, small_run.size() - 7) + "taken"), 1);
  EXPECT_NE(read_file("err.txt").find("taken: cannot write: it is a file, not a folder"), std::string::npos);
}

TEST(RunCommand, CheckShowsTheDesignAndTheCostAndWritesNothing) {
  ScratchDir scratch;
  MatrixCase().write();
  ASSERT_EQ(velix(small_run + " --check"), 0) << read_file("err.txt");
  const std::string out = read_file("out.txt");
  for (const char* piece :
       {"1 probe with a missing value left out\n", "effect 2, discrete, 3 levels", "1:3 2:3 3:3",
        "Residual groups: 1:4 2:5 arrays", "estimated time of the chain", "The run would start; nothing was written."})
    EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
  EXPECT_EQ(names_in("."), (std::set<std::string>{"expr.tsv", "sheet.tsv", "out.txt", "err.txt"}));

  // Blanks after the commas of a level list are not part of the names.
  ASSERT_EQ(velix("run --expr expr.tsv --samples sheet.tsv --effect 'treatment=ctl, low, high' --check"), 0)
      << read_file("err.txt");
  EXPECT_NE(read_file("out.txt").find("the model: mean; treatment (ctl, low, high); 1 residual group"),
            std::string::npos)
      << read_file("out.txt");

  fs::create_directory("results");
  write_file("results/old.txt", "\n");
  EXPECT_EQ(velix(small_run + " --check"), 1);
  EXPECT_NE(read_file("err.txt").find("the folder already holds files"), std::string::npos);
}

// The MB figure after `words` in the check's output.
double megabytes_after(const std::string& out, const std::string& words) {
  const std::size_t at = out.find(words);
  EXPECT_NE(at, std::string::npos) << words << "\n" << out;
  return at == std::string::npos ? 0.0 : std::stod(out.substr(at + words.size()));
}

// Each chain holds tables of its own: the check of three chains counts three
// times the memory of one, and says how the chains share the threads.
TEST(RunCommand, CheckCountsTheMemoryOfEveryChain) {
  ScratchDir scratch;
  MatrixCase().write();
  ASSERT_EQ(velix(small_run + " --check"), 0) << read_file("err.txt");
  const double one = megabytes_after(read_file("out.txt"), "  memory: ");
  ASSERT_EQ(velix(small_run + " --chains 3 --check"), 0) << read_file("err.txt");
  const std::string out = read_file("out.txt");
  for (const char* piece : {"\nChains: 3, each of 10 burn-in and 40 sampling iterations\n",
                            "\n  the 3 chains run 2 at once, each on 1 thread\n",
                            "estimated time of the 3 chains: ", " MB of tables, 3 chains of "})
    EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
  EXPECT_GT(one, 0.0);
  EXPECT_NEAR(megabytes_after(out, "  memory: "), 3 * one, 0.01 * one) << out;
  EXPECT_EQ(megabytes_after(out, " MB of tables, 3 chains of "), one) << out;
}

TEST(RunCommand, HelpAndWrongOptions) {
  ScratchDir scratch;
  ASSERT_EQ(velix("run --help"), 0);
  for (const char* option : {"--expr",     "--samples", "--effect", "--covariate", "--groups", "--prior",  "--burn-in",
                             "--sampling", "--upper",   "--ratio",  "--sort",      "--fdr",    "--no-fdr", "--pi0",
                             "--threads",  "--log2",    "--seed",   "--out",       "--force",  "--check"})
    EXPECT_NE(read_file("out.txt").find(option), std::string::npos) << option;
  ASSERT_EQ(velix("--help"), 0);
  EXPECT_NE(read_file("out.txt").find("  run "), std::string::npos);

  const char* wrong[] = {
      "run --samples s.tsv",                                        // no --expr
      "run --expr e.tsv --samples s.tsv --sort size",               // not a criterion
      "run --expr e.tsv --samples s.tsv --prior treatment=0.5",     // no df
      "run --expr e.tsv --samples s.tsv --prior treatment=0.5,-1",  // a negative df
      "run --expr e.tsv --samples s.tsv --fdr 0.05 --no-fdr",       // both
      "run --expr e.tsv --samples s.tsv --sampling 1",              // too short
      "run --expr e.tsv --samples s.tsv --pi0 0",                   // no null probability
      "run --expr e.tsv --samples s.tsv --effect =a,b",             // no column
      "run --expr e.tsv --samples s.tsv --colour red",              // unknown
  };
  for (const char* arguments : wrong) {
    EXPECT_EQ(velix(arguments), 2) << arguments;
    EXPECT_EQ(read_file("err.txt").rfind("velix run: ", 0), 0u) << arguments;
    EXPECT_EQ(read_file("out.txt"), "") << arguments;
  }
  EXPECT_FALSE(fs::exists("velix-results"));
}

}  // namespace
}  // namespace velix::testing

namespace velix::testing {
namespace {

// A second run with --force into a folder that a run is writing stops before
// it removes or writes anything: the first run's input files stay whole.
TEST(RunCommand, ASecondRunWithForceStopsBeforeItTouchesTheFolder) {
  ScratchDir scratch;
  MatrixCase().write();
  Child first({.arguments = {"run", "--expr", "expr.tsv", "--samples", "sheet.tsv", "--effect", "treatment",
                             "--burn-in", "10", "--sampling", "100000000", "--out", "results"},
               .errors = "first_err.txt"});
  ASSERT_TRUE(eventually([] { return size_of("results/VARIANCES.vlx.partial") > 0; })) << read_file("first_err.txt");
  const std::string params = read_file("results/input/params.txt");
  ASSERT_EQ(velix(small_run + " --force"), 1);
  EXPECT_NE(read_file("err.txt").find("velix.lock: folder in use: another velix run (process " +
                                      std::to_string(first.pid()) + ")"),
            std::string::npos)
      << read_file("err.txt");
  EXPECT_EQ(read_file("results/input/params.txt"), params);
  first.send(SIGTERM);
  first.wait();
  EXPECT_FALSE(fs::exists("results/velix.lock"));
  EXPECT_FALSE(fs::exists("results/VARIANCES.vlx.partial"));
}

}  // namespace
}  // namespace velix::testing
