// `velix run` as a user starts it: the results folder it fills, the classic
// run it makes repeatable, the folders it refuses and its options.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "html/probe_rhats.h"
#include "tables/table_names.h"
#include "tests/child_process.h"
#include "tests/matrix_case.h"
#include "tests/results_tables.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

const std::string small_run =
    "run --expr expr.tsv --samples sheet.tsv --effect treatment=ctl,low,high --covariate dose --groups batch "
    "--burn-in 10 --sampling 40 --threads 2 --out results";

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
  expected.insert({"input", "diagnostics.txt", "report.html", "velix-run.txt"});
  expected.insert("tables");
  EXPECT_EQ(names_in("results"), expected);
  // Three level pairs and the covariate, listed by q <= 0.05; with a level
  // and a ratio bound given, by both.
  EXPECT_EQ(check_tables("results"), 4);
  const std::string given = small_run.substr(0, small_run.find("--out")) + "--out given --fdr 0.2 --ratio 1.2";
  ASSERT_EQ(velix(given), 0) << read_file("err.txt");
  EXPECT_EQ(check_tables("given", 0.2, 1.2), 4);
  EXPECT_EQ(names_in("results/input"), (std::set<std::string>{"params.txt", "model.txt", "expression.txt", "probes.tsv",
                                                              "levels.tsv", "excluded.tsv", "run.txt"}));

  // The replay as the note at the end of params.txt gives it: the seed and
  // the model's residual priors (one per group, estimated) and array effects.
  const std::string replay = replay_arguments("results/input/params.txt");
  // Batch 1's four arrays leave no residual degrees of freedom: it keeps the flat prior.
  EXPECT_TRUE(std::regex_match(replay, std::regex("--seed 77 --residual-prior flat/[0-9.e+-]+,[0-9.e+-]+ "
                                                  "--array-effect off params.txt")))
      << replay;
  fs::copy("results/input", "replay");
  fs::current_path("replay");
  ASSERT_EQ(velix(replay), 0) << read_file("err.txt");
  for (const std::string& name : vlx)
    EXPECT_EQ(without_clock(name), without_clock(scratch.path() / "results" / name)) << name;
  EXPECT_NE(read_file("SUMMARY.vlx").find(" HAVE A NICE DAY"), std::string::npos);
}

// Without --burn-in and --sampling the chain ends once its results have
// settled: on any number of threads at the same place, which params.txt then
// records, so that its replay is the same run.
TEST(RunCommand, AChainThatEndsOnceSettledEndsAlikeOnAnyThreadsAndReplays) {
  ScratchDir scratch;
  MatrixCase().write();
  const std::string settled =
      "run --expr expr.tsv --samples sheet.tsv --effect treatment=ctl,low,high --covariate dose --seed 5";
  ASSERT_EQ(velix(settled + " --threads 1 --out one"), 0) << read_file("err.txt");
  ASSERT_EQ(velix(settled + " --threads 3 --out three"), 0) << read_file("err.txt");
  const std::string out = read_file("out.txt");
  EXPECT_NE(out.find("a chain that ends once the results have settled (at most 1000 burn-in and 5000 sampling"),
            std::string::npos)
      << out;
  const std::string ran = "velix run: the chain ran ";
  ASSERT_NE(out.find(ran), std::string::npos) << out;
  std::istringstream lengths(out.substr(out.find(ran) + ran.size()));
  int burn_in = 0, sampling = 0;
  std::string word;
  lengths >> burn_in >> word >> word >> sampling;
  EXPECT_GE(burn_in, 100);
  EXPECT_LT(burn_in, 1000);
  EXPECT_GE(sampling, 500);
  EXPECT_LT(sampling, 5000);
  const std::string params = read_file("one/input/params.txt");
  EXPECT_NE(params.find("\n" + std::to_string(burn_in) + " "), std::string::npos) << params;
  EXPECT_NE(params.find("\n" + std::to_string(sampling) + " "), std::string::npos) << params;
  EXPECT_EQ(read_file("three/input/params.txt"), params);
  fs::copy("one/input", "replay");
  const std::string replay = replay_arguments("replay/params.txt");
  fs::current_path("replay");
  ASSERT_EQ(velix(replay), 0) << read_file("err.txt");
  for (const char* name : {"OVERALL_MEANS.vlx", "OVERALL_SD.vlx", "VARIANCES.vlx", "D_EFFECT02_01vs03.vlx"}) {
    EXPECT_EQ(read_file(name), read_file(scratch.path() / "one" / name)) << name;
    EXPECT_EQ(read_file(name), read_file(scratch.path() / "three" / name)) << name;
  }
}

TEST(RunCommand, ANuisanceEffectIsFittedButHasNoResults) {
  ScratchDir scratch;
  MatrixCase().write();
  // batch is not among the --effect options: --nuisance adds it; dose is a covariate made nuisance.
  ASSERT_EQ(velix("run --expr expr.tsv --samples sheet.tsv --effect treatment=ctl,low,high --nuisance batch "
                  "--covariate dose --covariate age --nuisance dose --burn-in 10 --sampling 40 --out results"),
            1);
  EXPECT_NE(read_file("err.txt").find("no column \"age\""), std::string::npos) << read_file("err.txt");
  ASSERT_EQ(velix("run --expr expr.tsv --samples sheet.tsv --effect treatment=ctl,low,high --nuisance batch "
                  "--covariate dose --nuisance dose --burn-in 10 --sampling 40 --out results"),
            0)
      << read_file("err.txt");
  EXPECT_NE(read_file("out.txt").find("the model: mean; treatment (ctl, low, high); batch (b1, b2; fitted, not "
                                      "reported); covariate dose (fitted, not reported); 1 residual group"),
            std::string::npos)
      << read_file("out.txt");
  // Output flag 0 for both, and the batch's codes in the model file.
  const std::string params = read_file("results/input/params.txt");
  EXPECT_NE(params.find("\n2 0 "), std::string::npos) << params;
  EXPECT_NE(params.find("\n0                   dose: output flag"), std::string::npos) << params;
  EXPECT_EQ(read_file("results/input/model.txt").substr(0, 16), "1 1 1 0.5\n1 2 1 ");
  const std::set<std::string> names = names_in("results");
  for (const std::string& name : names) EXPECT_EQ(name.find("EFFECT03"), std::string::npos) << name;
  for (const std::string& name : names) EXPECT_EQ(name.find("EFFECT04"), std::string::npos) << name;
  EXPECT_TRUE(names.count("D_EFFECT02_01vs03.vlx"));
  EXPECT_EQ(check_tables("results", 0.05, 0.0, {"batch", "dose"}), 3);
  EXPECT_EQ(names_in("results/tables").size(), 4u);  // the three level pairs and probes.tsv
}

TEST(RunCommand, TheReplayCarriesEveryChoiceOfTheModel) {
  struct Case {
    std::string options, replay;
  };
  for (const Case& c : {Case{"--residual-prior flat --array-effect weighted", "params.txt"},
                        Case{"--residual-prior flat --array-effect off", "--array-effect off params.txt"},
                        Case{"--array-effect weighted", "--residual-prior flat/"}}) {
    ScratchDir scratch;
    MatrixCase().write();
    ASSERT_EQ(velix(small_run + " " + c.options), 0) << read_file("err.txt");
    const std::string replay = replay_arguments("results/input/params.txt");
    EXPECT_EQ(replay.rfind(c.replay, 0), 0u) << c.options << ": " << replay;
    EXPECT_EQ(replay.find("--array-effect weighted"), std::string::npos) << replay;
    fs::current_path("results/input");
    ASSERT_EQ(velix(replay), 0) << read_file("err.txt");
    for (const char* name : {"VARIANCES.vlx", "OVERALL_MEANS.vlx", "D_EFFECT02_01vs03.vlx"})
      EXPECT_EQ(read_file(name), read_file(fs::path("..") / name)) << c.options << ": " << name;
  }
}

// Several chains: the record and the replay note carry the seed and the
// chains, and the replay repeats the pooled results.
TEST(RunCommand, TheRecordAndTheReplayCarryTheSeedAndTheChains) {
  ScratchDir scratch;
  MatrixCase().write();
  ASSERT_EQ(velix(small_run + " --chains 2 --seed=9"), 0) << read_file("err.txt");
  EXPECT_NE(read_file("out.txt").find(", seed 9\n"), std::string::npos) << read_file("out.txt");
  const std::string replay = replay_arguments("results/input/params.txt");
  EXPECT_EQ(replay.rfind("--seed 9 --chains 2 --residual-prior ", 0), 0u) << replay;
  const std::string record = read_file("results/input/run.txt");
  EXPECT_NE(record.find("\nseed\t9\nchains\t2\n"), std::string::npos) << record;
  fs::copy("results/input", "replay");
  fs::current_path("replay");
  ASSERT_EQ(velix(replay), 0) << read_file("err.txt");
  for (const char* name : {"VARIANCES.vlx", "VARIANCES_chain2.vlx", "OVERALL_MEANS.vlx", "OVERALL_PROB.vlx",
                           "D_EFFECT02_01vs03.vlx", "SUMMARY.vlx"})
    EXPECT_EQ(without_clock(name), without_clock(scratch.path() / "results" / name)) << name;
  fs::current_path(scratch.path());

  // Chain 2 of 3 run apart draws from seed 10, which its record and replay give.
  const std::string apart = small_run.substr(0, small_run.find("--out"));
  ASSERT_EQ(velix(apart + "--out apart --chain 2 --of 3 --seed 9"), 0) << read_file("err.txt");
  EXPECT_EQ(replay_arguments("apart/input/params.txt").rfind("--seed 10 --residual-prior ", 0), 0u)
      << replay_arguments("apart/input/params.txt");
  EXPECT_NE(read_file("apart/input/run.txt").find("\nseed\t10\nchains\t1\n"), std::string::npos);

  // The shared options are read as every command reads them: once each.
  EXPECT_EQ(velix(apart + "--out twice --seed 1 --seed 2"), 2);
  EXPECT_NE(read_file("err.txt").find("velix run: --seed: given twice, as '1' and as '2'\n"), std::string::npos)
      << read_file("err.txt");
  EXPECT_FALSE(fs::exists("twice"));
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
  const std::size_t warning =
      log.find("velix: warning: sheet.tsv, column batch (--groups batch): residual group b1 has 4 arrays");
  ASSERT_NE(model, std::string::npos) << log;
  ASSERT_NE(warning, std::string::npos) << log;
  EXPECT_LT(model, warning) << log;
  EXPECT_LT(warning, log.find("velix run: done"));
}

TEST(RunCommand, AFolderThatHoldsFilesIsReplacedOnlyWithForce) {
  ScratchDir scratch;
  MatrixCase().write();
  fs::create_directory("results");
  write_file("results/notes.txt", "mine\n");
  EXPECT_EQ(velix(small_run), 1);
  EXPECT_NE(read_file("err.txt").find("results: cannot write: the folder already holds files"), std::string::npos)
      << read_file("err.txt");
  EXPECT_EQ(names_in("results"), (std::set<std::string>{"notes.txt"}));

  // An earlier run's files go, with a result file of a run before it (known
  // by its banner); the user's files stay.
  ASSERT_EQ(velix(small_run + " --force"), 0) << read_file("err.txt");
  const std::string banner = read_file("results/SUMMARY.vlx").substr(0, 200);
  write_file("results/D_EFFECT09.vlx", banner);
  write_file("results/tables/annotation.txt", "mine\n");
  ASSERT_EQ(velix(small_run + " --force --seed 5"), 0) << read_file("err.txt");
  EXPECT_FALSE(fs::exists("results/D_EFFECT09.vlx"));
  EXPECT_EQ(read_file("results/notes.txt"), "mine\n");
  EXPECT_EQ(read_file("results/tables/annotation.txt"), "mine\n");
  EXPECT_NE(read_file("results/input/params.txt").find("--seed 5"), std::string::npos);

  // A file the user changed, or one VELIX cannot know as its own, under a
  // name the run writes: the run refuses before it reads or writes anything.
  write_file("results/tables/probes.tsv", "edited\n");
  write_file("results/OTHER.vlx", "not a result file\n");
  const std::string params = read_file("results/input/params.txt");
  EXPECT_EQ(velix(small_run + " --force"), 1);
  EXPECT_NE(read_file("err.txt").find("results: cannot write: 2 file(s) stand where this run writes its results and "
                                      "are not files of an earlier run as VELIX wrote them (an input of this run, or "
                                      "changed since), so --force leaves them: OTHER.vlx, tables/probes.tsv; move "
                                      "them, or name another folder with --out"),
            std::string::npos)
      << read_file("err.txt");
  EXPECT_EQ(read_file("results/tables/probes.tsv"), "edited\n");
  EXPECT_EQ(read_file("results/OTHER.vlx"), "not a result file\n");

  write_file("taken", "a file\n");
  EXPECT_EQ(velix(small_run.substr(0, small_run.size() - 7) + "taken"), 1);
  EXPECT_NE(read_file("err.txt").find("taken: cannot write: it is a file, not a folder"), std::string::npos);
}

TEST(RunCommand, CheckShowsTheDesignAndTheCostAndWritesNothing) {
  ScratchDir scratch;
  MatrixCase().write();
  fs::create_directory("tmp");
  ASSERT_EQ(velix(small_run + " --check"), 0) << read_file("err.txt");
  const std::string out = read_file("out.txt");
  for (const char* piece : {"1 probe with a missing value left out\n", "velix run: 2 threads (--threads), 1 chain\n",
                            "Design from sheet.tsv and expr.tsv: 29 probes, 9 arrays\n",
                            "  treatment, 3 levels, prior scale 2.66667, df 87000: ctl 3, low 3, high 3\n",
                            "  covariate dose, flat prior: 8 arrays with a value other than 0",
                            "Residual groups (column batch): b1 4, b2 5 arrays", "estimated time of the chain",
                            "The run would start; nothing was written."})
    EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
  // It names no file it would make, and makes none, here or in the temporary folder.
  EXPECT_EQ(out.find("results/"), std::string::npos) << out;
  EXPECT_EQ(names_in("."), (std::set<std::string>{"expr.tsv", "sheet.tsv", "out.txt", "err.txt", "tmp"}));
  ASSERT_EQ(velix("run --expr expr.tsv --samples sheet.tsv --effect treatment --check"), 0);
  ASSERT_EQ(std::system((std::string("TMPDIR=tmp ") + VELIX_BINARY + " " + small_run + " --check > out.txt").c_str()),
            0);
  EXPECT_TRUE(names_in("tmp").empty());

  // Without --threads the environment sets the threads, and the line says so.
  const std::string unthreaded = small_run.substr(0, small_run.find(" --threads")) + " --out results";
  ASSERT_EQ(std::system(("VELIX_THREADS=3 " + std::string(VELIX_BINARY) + " " + unthreaded +
                         " --chains 2 --check > out.txt 2> err.txt")
                            .c_str()),
            0)
      << read_file("err.txt");
  EXPECT_NE(read_file("out.txt").find("\nvelix run: 3 threads (VELIX_THREADS), 2 chains, 2 at once on 1 thread each\n"),
            std::string::npos)
      << read_file("out.txt");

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

// Names a file system or a spreadsheet would trip on: levels that differ
// only in case, a level too long for a file name, non-ASCII levels, probe
// IDs a spreadsheet would run. The check lists the tables before the chain;
// the run writes them all and the report.
TEST(RunCommand, EveryNameBecomesATableAndNoCellRunsAsAFormula) {
  ScratchDir scratch;
  MatrixCase c;
  const std::string long_level = "\x1b" + std::string(249, 'c');  // an escape first
  const std::string levels[] = {"A", "a", long_level};
  for (std::size_t r = 1; r < c.sheet.size(); ++r) {
    c.sheet[r][1] = levels[r % 3];
    c.sheet[r][2] = c.sheet[r][2] == "b1" ? "\xc3\xa9" : "\xc3\x89";  // é and É
  }
  c.matrix[1][0] = "=1+2";
  c.matrix[2][0] = "-1";
  c.matrix[3][0] = "@SUM(A1)";
  c.matrix[5][0] = "=HYPERLINK(x)";  // the probe left out for its NA
  c.write();
  const std::string run =
      "run --expr expr.tsv --samples sheet.tsv --effect treatment --effect batch --covariate dose "
      "--burn-in 5 --sampling 10 --threads 2 --out results";
  // The long level comes first in byte order; its two pairs are cut to one name.
  const std::string cut = "treatment__" + std::string(MAX_TABLE_NAME_BYTES - 11, 'c');
  const std::vector<std::string> tables = {
      cut + ".tsv", cut + "_2.tsv", "treatment_A_vs_a.tsv", "batch_%C3%89_vs_%C3%A9.tsv", "dose.tsv", "probes.tsv"};
  ASSERT_EQ(velix(run + " --check"), 0) << read_file("err.txt");
  std::string listed;
  for (const std::string& table : tables) listed += (listed.empty() ? "" : ", ") + table;
  EXPECT_NE(read_file("out.txt").find("differs from the others in more than case): " + listed + "\n"),
            std::string::npos)
      << read_file("out.txt");
  EXPECT_NE(read_file("out.txt").find("the model: mean; treatment (\\x1Bccc"), std::string::npos);
  EXPECT_EQ(read_file("out.txt").find('\x1b'), std::string::npos);

  ASSERT_EQ(velix(run), 0) << read_file("err.txt");
  EXPECT_EQ(names_in("results/tables"), std::set<std::string>(tables.begin(), tables.end()));
  const std::string probes = read_file("results/tables/probes.tsv");
  for (const char* row : {"\n'=1+2\t", "\n-1\t", "\n'@SUM(A1)\t"})
    EXPECT_NE(probes.find(row), std::string::npos) << row;
  EXPECT_NE(read_file("results/input/excluded.tsv").find("\n'=HYPERLINK(x)\t"), std::string::npos);
  EXPECT_TRUE(fs::exists("results/report.html"));
}

// IDs with what a tab-separated file trips on, quoted in the matrix as R and
// spreadsheets quote them: every file of the run and the report's tables
// give each one as the matrix holds it, without the blanks around it.
TEST(RunCommand, AnAwkwardProbeIdIsTheSameInEveryFileAndInTheReport) {
  ScratchDir scratch;
  MatrixCase c;
  const std::pair<const char*, const char*> ids[] = {
      {"\"200000\"\"_s_at\"", "200000\"_s_at"},
      {"\"tab\there\"", "tab\there"},
      {"tab here", "tab here"},  // apart from the one with a tab
      {"\"two\nlines\"", "two\nlines"},
      {"  blanks around  ", "blanks around"},
      {"\"  quoted blanks \"", "quoted blanks"},
      {"#hash", "#hash"},
      {"'apostrophe", "'apostrophe"},
      {"=1+2", "=1+2"},
      {"\xce\xb1\xce\xb2-\xc3\xa9_at", "\xce\xb1\xce\xb2-\xc3\xa9_at"},
  };
  std::set<std::string> expected;
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    c.matrix[i + 1][0] = ids[i].first;
    expected.insert(ids[i].second);
  }
  c.matrix[5][2] = "1.5";  // no probe left out
  c.write();
  ASSERT_EQ(velix("run --expr expr.tsv --samples sheet.tsv --effect treatment --burn-in 5 --sampling 20 --chains 2 "
                  "--threads 2 --out results"),
            0)
      << read_file("err.txt");
  const auto ids_of = [&](const fs::path& table, std::size_t column) {
    std::set<std::string> found;
    const auto rows = tsv_rows(table);
    for (std::size_t r = 1; r < rows.size(); ++r)
      if (expected.count(rows[r].at(column))) found.insert(rows[r][column]);
    EXPECT_EQ(rows.size(), c.matrix.size()) << table;
    return found;
  };
  EXPECT_EQ(ids_of("results/input/probes.tsv", 1), expected);
  EXPECT_EQ(ids_of("results/tables/probes.tsv", 0), expected);
  EXPECT_EQ(ids_of("results/tables/treatment_ctl_vs_high.tsv", 0), expected);
  // The report reads the contrast tables by the IDs of input/probes.tsv (it
  // is written only when they agree) and its R-hat table from tables/probes.tsv.
  EXPECT_TRUE(fs::exists("results/report.html"));
  const ProbeRhats rhats = read_probe_rhats("results/tables/probes.tsv", 1.01, 1000);
  std::set<std::string> shown;
  for (const ProbeRhat& r : rhats.worst)
    if (expected.count(r.id)) shown.insert(r.id);
  EXPECT_EQ(shown, expected);
}

// A ratio bound of 1000 does not fit its field of the .vlx files, which hold
// asterisks: the report still reads them and is written.
TEST(RunCommand, ABoundTooWideForItsFieldStillGivesTheReport) {
  ScratchDir scratch;
  MatrixCase().write();
  ASSERT_EQ(velix(small_run + " --ratio 1000"), 0) << read_file("err.txt");
  EXPECT_NE(read_file("results/SUMMARY.vlx").find("Lower bound for ratio                :**********"),
            std::string::npos);
  EXPECT_NE(read_file("results/report.html").find("ratio at least not shown (out of range"), std::string::npos);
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
