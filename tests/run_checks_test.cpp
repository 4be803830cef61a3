// Whole runs of the velix command: the warnings that a finished chain gives on
// standard error, and the seed of the random stream.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/matrix_case.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

// Checks the velix program mostly from outside: a test enters a scratch directory, puts its input
// there, runs the built binary through velix() and compares exit status, output streams and result
// files. The working directory is the state the helpers share, so the scratch directory must come
// first, then the input, then any edit of it, then the run. Outcome carries what a finished
// process left behind, with standard output and standard error kept apart because several tests
// demand text in one and its absence in the other. One loop in the seed tests runs the analysis
// inside the test process instead, to set the sampler and the thread count directly.
struct Outcome {
  int status;
  std::string out, err;
};

// Runs velix with `arguments` in the working directory; standard error is
// read back from err.txt.
Outcome velix(const std::string& arguments) {
  // The shell splits `arguments` at blanks, so they are written as on a command line. Input from
  // /dev/null keeps a run from waiting on a terminal, and each run replaces err.txt in whatever
  // directory is current.
  const std::string command = std::string(VELIX_BINARY) + " " + arguments + " < /dev/null 2> err.txt";
  std::FILE* pipe = popen(command.c_str(), "r");
  Outcome result{0, "", ""};
  std::array<char, 4096> buffer;
  // Reads until the pipe is drained, before pclose, so that a long output cannot block the child.
  // Appending by length keeps any zero bytes.
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) result.out.append(buffer.data(), n);
  // pclose waits for the process to end, so err.txt is complete when it is read below.
  const int status = pclose(pipe);
  // An exit status is never negative, so -1 marks an abnormal end and fails every comparison with
  // 0, 1 or 2.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = read_file("err.txt");
  return result;
}

// A sparse two-group case: 1000 probes on 8 arrays, 2% of them changed by
// 1 on the log2 scale, with the bundled example's priors (treatment: scale
// 0.5, df 4). Its treatment component collapses.
void simulate_sparse_case(int sampling) {
  // The simulator's seed is fixed, so tests that differ only in `sampling` ask for the same
  // simulation otherwise. The files land in the current directory, where params.txt is then read.
  const std::string command = std::string(VELIX_SIMULATOR) +
                              " --out . --probes 1000 --files 1 --arrays-per-file 8 --levels 1,2"
                              " --de-fraction 0.02 --de-size 1.0 --burn-in 100 --sampling " +
                              std::to_string(sampling) + " --seed 3 > /dev/null";
  // A fatal assertion returns from this helper only; the calling test goes on and meets the
  // failure again at its own status check.
  ASSERT_EQ(std::system(command.c_str()), 0);
}

// The same case with the treatment's component held by a df far above
// probes x levels.
void hold_treatment_component() {
  // Edits the params.txt that simulate_sparse_case leaves, so it must be called after it and
  // before the run. The scale stays 0.5 and the df goes from 4 to 100000000, against 1000 probes x
  // 2 levels = 2000.
  std::string params = read_file("params.txt");
  const std::string prior = "2 1 0.5 4.0\n";
  const std::size_t at = params.find(prior);
  // The prior is matched as exact text. If the simulator wrote it in another form, the test must
  // fail here rather than run on with the component still free.
  ASSERT_NE(at, std::string::npos);
  params.replace(at, prior.size(), "2 1 0.5 100000000\n");
  write_file("params.txt", params);
}

// Counts occurrences, overlapping ones too, because the search resumes one character after each
// hit: "aa" is found twice in "aaa". `word` must not be empty, since an empty string matches at
// every position.
int count(const std::string& text, const std::string& word) {
  int n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// A sheet column `name` with the cell of every sample as `cell` gives it.
void add_column(MatrixCase& c, const std::string& name, const std::function<std::string(const std::string&)>& cell) {
  // Row 0 is the header and column 0 holds the sample names, which are what `cell` receives.
  // Header and rows grow together, so the sheet stays rectangular.
  c.sheet[0].push_back(name);
  for (std::size_t r = 1; r < c.sheet.size(); ++r) c.sheet[r].push_back(cell(c.sheet[r][0]));
}

// One row of the table below: `change` puts the fault into a fresh case before it is written, and
// `model` is the options that go on the command line. An empty `warning` means that the check must
// report none.
struct SheetWarning {
  const char* title;
  std::function<void(MatrixCase&)> change;
  std::string model;
  std::string warning;  // the one warning of the check, from its start, as it shows it
};

// Each warning that only a sheet allows, and each classic one in the sheet's
// terms, alone in the check of its case; the case without a fault gives none.
TEST(RunChecks, EachSheetFaultGivesItsWarningInTheSheetsTerms) {
  // A text may stop early where the rest is a figure not worth pinning, as the last one does after
  // "(up to ". In the case of few arrays, resize(7) keeps the header and six samples.
  const SheetWarning cases[] = {
      {"no fault", [](MatrixCase&) {}, "--effect treatment --effect batch", ""},
      {"levels that differ by case",
       [](MatrixCase& c) {
         // Compares names as strings, which works for one-digit numbers: M1 to M3 get NEG, M4 to
         // M6 neg and the rest POS.
         add_column(c, "status", [](const std::string& s) { return s < "M4" ? "NEG" : s < "M7" ? "neg" : "POS"; });
       },
       "--effect status",
       "sheet.tsv, column status (--effect status): the levels \"NEG\" and \"neg\" differ only by case or blanks and "
       "are fitted as 2 levels; if they are one, write them alike in the sheet"},
      {"a covariate of codes",
       [](MatrixCase& c) {
         // Works on the character code of the digit: '1' is 49 and 49 % 3 is 1, so M1 gets "2", M2
         // "3" and M3 "1", and so on in turn. The column thus holds just the three whole numbers
         // that the warning lists.
         add_column(c, "plate", [](const std::string& s) { return std::string(1, s[1] % 3 + '1'); });
       },
       "--effect treatment --covariate plate",
       "sheet.tsv, column plate (--covariate plate): its values are the 3 whole numbers 1, 2, 3, fitted as a straight "
       "line in plate: each step of 1 is taken to shift expression alike. If they are codes of groups (batches, "
       "sites), fit them as levels: --effect plate instead of --covariate plate"},
      {"no replicates",
       [](MatrixCase& c) {
         // Blocks of three: M1 to M3 get x, M4 to M6 y, M7 to M9 z, each block holding every
         // treatment once. Three treatment levels plus three parts less one make the 5 fitted
         // terms, and 9 - 5 = 4 degrees of freedom.
         add_column(c, "part", [](const std::string& s) { return std::string(1, (s[1] - '1') / 3 + 'x'); });
       },
       "--effect treatment --effect part",
       "sheet.tsv: no two samples of the analysis share their levels of treatment and part: the design has no "
       "replicates. Its 9 arrays less the 5 levels and covariates fitted leave 4 degrees of freedom for each probe's "
       "residual variance, which rests on the effects adding up exactly (no interaction); read the probabilities "
       "with care, and add replicates where you can"},
      {"partly confounded effects",
       [](MatrixCase& c) {
         // M2, M4, M5 and M8 fall to s3: the three low samples and one ctl. That one ctl sample
         // outside s1 is why the confounding is partial and not full.
         add_column(c, "site", [](const std::string& s) {
           return s == "M1" || s == "M7" ? "s1" : s == "M3" || s == "M6" || s == "M9" ? "s2" : "s3";
         });
       },
       "--effect treatment --effect site",
       "sheet.tsv, columns treatment and site: effects treatment and site are partly confounded: site s1 lies wholly "
       "within treatment ctl, site s2 within treatment high, treatment low within site s3: the samples of each such "
       "level have a single level of the other effect, so within them a difference of the one cannot be told from a "
       "difference of the other"},
      // Under the flat prior only: a prior shared by the probes gives the group the others' strength.
      {"one residual group of few arrays", [](MatrixCase& c) { c.sheet.resize(7); },
       "--effect treatment --residual-prior flat",
       "expr.tsv: the analysis has 6 arrays, one residual group; with fewer than 8 the residual variances come out "
       "too large (median 5.7 to 9.4 times the truth with 4 arrays, 1.8 to 2.3 with 8: share/doc/velix/validation.md, "
       "section "
       "3), so the probabilities understate the differences: more arrays help, where there are any"},
      {"unlogged values",
       [](MatrixCase& c) {
         // Starts at 1 in both directions to pass over the header and the probe names. NA cells
         // are left alone because std::stod throws on them. Multiplying by 4 lifts any array
         // median above 5 past the 20 of the warning.
         for (std::size_t r = 1; r < c.matrix.size(); ++r)
           for (std::size_t k = 1; k < c.matrix[r].size(); ++k)
             if (c.matrix[r][k] != "NA") c.matrix[r][k] = std::to_string(std::stod(c.matrix[r][k]) * 4);
       },
       "--effect treatment", "expr.tsv: 9 of its 9 samples of the analysis have a median value above 20 (up to "},
  };
  // Directory and input are made anew for each case, so one fault cannot leak into the next and
  // the count of one warning below holds.
  for (const SheetWarning& c : cases) {
    SCOPED_TRACE(c.title);
    ScratchDir scratch;
    MatrixCase input;
    c.change(input);
    input.write();
    const Outcome checked = velix("run --expr expr.tsv --samples sheet.tsv " + c.model + " --check");
    ASSERT_EQ(checked.status, 0) << checked.err;
    const std::size_t at = checked.out.find("\nWarnings: ");
    ASSERT_NE(at, std::string::npos) << checked.out;
    // Cuts out the report from its Warnings heading up to the Chain heading, so that words
    // elsewhere in the report cannot satisfy or upset the checks. Were there no Chain heading,
    // substr would take the rest of the text.
    const std::string warnings = checked.out.substr(at, checked.out.find("\nChain") - at);
    if (c.warning.empty()) {
      EXPECT_EQ(warnings, "\nWarnings: none\n") << checked.out;
      continue;
    }
    // Exactly one, so a fault that also sets off a second warning fails the case.
    EXPECT_EQ(count(warnings, "velix: warning: "), 1) << warnings;
    // The two leading blanks are the report's indent; with the prefix they tie the expected words
    // to the start of a warning.
    EXPECT_NE(warnings.find("  velix: warning: " + c.warning), std::string::npos) << warnings;
  }
}

TEST(RunChecks, ACollapsingEffectIsNamedOnStandardErrorOnly) {
  ScratchDir scratch;
  simulate_sparse_case(400);
  const Outcome run = velix("params.txt");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(" HAVE A NICE DAY!!!"), std::string::npos);
  // Standard output must stay free of warnings even though the run has one to give; the line above
  // shows that the run still reached its closing words.
  EXPECT_EQ(run.out.find("warning"), std::string::npos);
  EXPECT_NE(run.err.find("velix: warning: params.txt, line 8: discrete effect 2 (2 levels): its level differences "
                         "are shrunk to a median 0."),
            std::string::npos)
      << run.err;
  // Only one effect may be reported as collapsed, not merely the expected one among others.
  EXPECT_EQ(count(run.err, "collapse"), 1) << run.err;
  // Equal counts also mean that nothing but warnings reaches standard error, as any further line
  // would add a newline.
  EXPECT_EQ(count(run.err, "velix: warning:"), count(run.err, "\n"));  // one line each
}

// The counterpart of the two tests around it: with the component held and 1000 draws, neither the
// collapse nor the effective size warning has a cause, so standard error must be wholly empty.
TEST(RunChecks, AHeldComponentOnALongEnoughChainGivesNoWarning) {
  ScratchDir scratch;
  simulate_sparse_case(1000);
  hold_treatment_component();
  const Outcome run = velix("params.txt");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST(RunChecks, AShortChainGivesTheEffectiveSizeWarning) {
  ScratchDir scratch;
  simulate_sparse_case(60);
  // Holding the component takes the collapse away as a second cause, so the short chain of 60
  // draws is what the test sees; the last check confirms it.
  hold_treatment_component();
  const Outcome run = velix("params.txt");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_GE(count(run.err, "effective sample size"), 1) << run.err;
  EXPECT_NE(run.err.find("of 60 sampling draws"), std::string::npos) << run.err;
  EXPECT_EQ(count(run.err, "collapse"), 0) << run.err;
}

// A velix run warns in the sheet's names and gives the paths of its files as
// the user opens them; the classic replay of its input folder keeps the
// classic wording. The sheet names the treatment `condition` and has a
// column `lab` in which the controls alone are `north`: the two are
// confounded. The residual groups by batch have 4 and 5 arrays (under the
// flat prior, which small groups are warned of), and condition's free
// variance component mixes too slowly for 40 draws.
TEST(RunChecks, AVelixRunNamesTheSheetsFactorsAndItsFilesPaths) {
  ScratchDir scratch;
  MatrixCase input;
  // Column 1 of the sheet is the treatment. Only its heading changes; the cells stay ctl, low and
  // high, and the loop below derives `lab` from them, which gives the table 3 0, 0 3, 0 3 in the
  // expected warning.
  input.sheet[0][1] = "condition";
  input.sheet[0].push_back("lab");
  for (std::size_t row = 1; row < input.sheet.size(); ++row)
    input.sheet[row].push_back(input.sheet[row][1] == "ctl" ? "north" : "south");
  input.write();
  // Used twice, first with --check and then as it stands, so both see the same model.
  const std::string run =
      "run --expr expr.tsv --samples sheet.tsv --effect condition=ctl,low,high --effect batch --effect lab "
      "--groups batch --residual-prior flat --prior condition=1,4 --burn-in 10 --sampling 40 --threads 2 --out results";
  // The order matters: the first three follow from the sheet and the options alone, while the last
  // two need a chain and its results. The check without a chain is therefore compared with the
  // first three only.
  const std::vector<std::string> named = {
      "velix: warning: sheet.tsv, column batch (--groups batch): residual group b1 has 4 arrays; with fewer than 8 "
      "per group",
      "velix: warning: sheet.tsv, column batch (--groups batch): residual group b2 has 5 arrays; ",
      "velix: warning: sheet.tsv, columns condition and lab: effects condition and lab are fully confounded: every "
      "level of condition lies within a single level of lab (condition ctl lies wholly within lab north, condition "
      "low within lab south, condition high within lab south), so each difference of lab is also one of condition "
      "and the model cannot tell them apart: the differences of the one pass to the other. Leave out --effect "
      "condition (or --effect lab), or read the differences of both as one; arrays per level (rows: condition, "
      "columns: lab) ctl: 3 0 | low: 0 3 | high: 0 3\n",
      "velix: warning: results/VARIANCES.vlx, column 2 (the variance component of effect condition): effective "
      "sample size ",
      "velix: warning: results/tables: q with 9 arrays: ",
  };
  const Outcome checked = velix(run + " --check");
  ASSERT_EQ(checked.status, 0) << checked.err;
  for (std::size_t w = 0; w < 3; ++w) EXPECT_NE(checked.out.find("  " + named[w]), std::string::npos) << checked.out;

  const Outcome done = velix(run);
  ASSERT_EQ(done.status, 0) << done.err;
  for (const std::string& words : named) EXPECT_NE(done.err.find(words), std::string::npos) << words << done.err;
  // The classic number of an effect and the path of the generated input folder must not show
  // through in the sheet's wording.
  EXPECT_EQ(done.err.find("effect 2"), std::string::npos) << done.err;
  EXPECT_EQ(done.err.find("input/"), std::string::npos) << done.err;
  // diagnostics.txt holds one line for each warning shown, so the two counts must agree.
  EXPECT_EQ(count(read_file("results/diagnostics.txt"), "\n"), count(done.err, "velix: warning:"));

  // From here relative paths, err.txt included, belong to the generated input folder. There
  // condition and lab, the first and third --effect, go by the numbers 2 and 4, and the levels
  // ctl, low and high by 1, 2 and 3.
  fs::current_path("results/input");
  const Outcome replay = velix("params.txt");
  ASSERT_EQ(replay.status, 0) << replay.err;
  for (const char* words : {
           "velix: warning: model.txt: residual group 1 has 4 arrays; ",
           "velix: warning: params.txt, line 8 and 10: effects 2 and 4 are fully confounded: every level of effect 2 "
           "lies within a single level of effect 4 (level 1 of effect 2 lies wholly within level 1 of effect 4), so "
           "their differences cannot be told apart there; arrays per level (rows: effect 2, columns: effect 4) 1: 3 0 "
           "| 2: 0 3 | 3: 0 3\n",
           "velix: warning: VARIANCES.vlx, column 2 (the variance component of effect 2): effective sample size ",
       })
    EXPECT_NE(replay.err.find(words), std::string::npos) << words << replay.err;
  // The replay knows nothing of the folder it came from, so its paths must not name it.
  EXPECT_EQ(replay.err.find("results"), std::string::npos) << replay.err;
}

// Every .vlx file of the working directory, by name, SUMMARY.vlx's clock lines left out.
std::map<std::string, std::string> results_here() {
  // Keyed by file name, so comparing two maps finds a missing or extra file as well as changed
  // contents.
  std::map<std::string, std::string> files;
  for (const std::string& name : files_here()) {
    if (!name.ends_with(".vlx")) continue;
    std::string text = read_file(name);
    // Clock lines differ between runs with equal results and would make every comparison fail.
    if (name == "SUMMARY.vlx") {
      std::string kept;
      for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        // A last line without a newline still counts: `end` becomes the text's size, the line is
        // kept, and the next `start` lies past the end and stops the loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find("date:") == std::string::npos && line.find("time:") == std::string::npos) kept += line + "\n";
      }
      text = kept;
    }
    files[name] = text;
  }
  return files;
}

// Copies the results out at once, because the next run in the same directory writes over them. It
// uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
std::map<std::string, std::string> run_with(const std::string& arguments) {
  const Outcome run = velix(arguments);
  EXPECT_EQ(run.status, 0) << arguments << ": " << run.err;
  return results_here();
}

TEST(Seed, TheDefaultSeedIsTheUnseededStreamAndAnotherSeedAnotherChain) {
  ScratchDir scratch;
  copy_fixture("outflag0");
  const auto unseeded = run_with("params.txt");
  // Ties the unseeded stream to a stored result; without it the comparisons below would only show
  // that runs agree with each other.
  EXPECT_EQ(unseeded.at("VARIANCES.vlx"), read_file(fixture_path("outflag0", "expected") / "VARIANCES.vlx"));
  // Covers both spellings, --seed N and --seed=N, and the option before as well as after the
  // parameter file.
  EXPECT_EQ(run_with("--seed 5489 params.txt"), unseeded);
  EXPECT_EQ(run_with("params.txt --seed=5489"), unseeded);

  const auto seven = run_with("--seed 7 params.txt");
  EXPECT_EQ(run_with("--seed 7 params.txt"), seven);
  EXPECT_NE(seven.at("VARIANCES.vlx"), unseeded.at("VARIANCES.vlx"));
  EXPECT_NE(seven.at("OVERALL_MEANS.vlx"), unseeded.at("OVERALL_MEANS.vlx"));
  // Another seed changes the contents of files, not how many there are.
  EXPECT_EQ(seven.size(), unseeded.size());

  // The fast sampler on any number of threads draws the plain one's seeded chain.
  for (const bool plain : {true, false}) {
    // Both passes write over the .vlx files of the command's last run and are compared with
    // `seven`. Results must be identical to the byte, so neither the sampler nor the number of
    // threads may change the order or use of random draws in a way that shows.
    RunOptions options;
    options.seed = 7;
    options.plain_sampler = plain;
    options.threads = plain ? 1 : 3;
    auto state = std::make_unique<AnalysisState>();
    state->warnings.show_on(nullptr);
    ASSERT_TRUE(run_here("params.txt", *state, options).ok);
    EXPECT_EQ(results_here(), seven) << (plain ? "plain" : "fast, 3 threads");
  }
}

TEST(Seed, VelixRunTakesTheSeedToo) {
  ScratchDir scratch;
  MatrixCase().write();
  const std::string run = "run --expr expr.tsv --samples sheet.tsv --effect treatment --burn-in 10 --sampling 40";
  // `options` carries its own leading blank, as it is glued to `run`. Each call names its own
  // output folder, so no run meets the results of another.
  auto trace_of = [&](const std::string& options, const std::string& out) {
    const Outcome done = velix(run + options + " --out " + out);
    EXPECT_EQ(done.status, 0) << options << ": " << done.err;
    return read_file(fs::path(out) / "VARIANCES.vlx");
  };
  const std::string unseeded = trace_of("", "none");
  EXPECT_EQ(trace_of(" --seed 5489", "default"), unseeded);
  const std::string seven = trace_of(" --seed 7", "seven");
  EXPECT_EQ(trace_of(" --seed 7", "seven_again"), seven);
  EXPECT_NE(seven, unseeded);
  // The classic replay of the input folder with the same seed repeats it.
  fs::current_path("seven/input");
  const std::string replay = replay_arguments("params.txt");
  // rfind with position 0 can match only at the start, so this asks whether the arguments begin
  // with the seed.
  EXPECT_EQ(replay.rfind("--seed 7 ", 0), 0u) << replay;
  EXPECT_EQ(velix(replay).status, 0);
  EXPECT_EQ(read_file("VARIANCES.vlx"), seven);
  // The next command names expr.tsv, sheet.tsv and its output folder relative to the scratch
  // directory, so the test must return there first.
  fs::current_path(scratch.path());

  const Outcome bad = velix(run + " --seed 7x --out bad");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--seed: '7x' is not a whole number"), std::string::npos) << bad.err;
  // A refused seed must be noticed before the output folder is made.
  EXPECT_FALSE(fs::exists("bad"));
}

TEST(Seed, VelixRunRunsSeveralChainsFromTheSeed) {
  ScratchDir scratch;
  MatrixCase().write();
  const std::string run = "run --expr expr.tsv --samples sheet.tsv --effect treatment --burn-in 10 --sampling 40";
  ASSERT_EQ(velix(run + " --seed 7 --out one").status, 0);
  ASSERT_EQ(velix(run + " --seed 8 --out next").status, 0);
  const Outcome three = velix(run + " --seed 7 --chains 3 --out three");
  ASSERT_EQ(three.status, 0) << three.err;
  // Chain k runs from the seed plus k - 1: with --seed 7 the first chain equals a single run of
  // seed 7, and the second one of seed 8. For the third only the file's existence is checked.
  EXPECT_EQ(read_file("three/VARIANCES.vlx"), read_file("one/VARIANCES.vlx"));
  EXPECT_EQ(read_file("three/VARIANCES_chain2.vlx"), read_file("next/VARIANCES.vlx"));
  EXPECT_TRUE(fs::exists("three/VARIANCES_chain3.vlx"));
  EXPECT_NE(read_file("three/OVERALL_MEANS.vlx"), read_file("one/OVERALL_MEANS.vlx"));
  // The probe table gives every result column's R-hat over the chains.
  const std::string pooled = read_file("three/tables/probes.tsv"), single = read_file("one/tables/probes.tsv");
  const std::string header = pooled.substr(0, pooled.find('\n'));
  EXPECT_NE(header.find("\tmean_mean\tmean_sd\tmean_prob\tmean_rhat\t"), std::string::npos) << header;
  // Each result has one column of either kind: mean_mean, mean_sd, mean_prob and mean_rhat add one
  // to both counts. A result without its R-hat would make them differ.
  EXPECT_EQ(count(header, "_rhat"), count(header, "_mean"));
  EXPECT_EQ(single.find("_rhat"), std::string::npos);
  // Every warning of the run, R-hat among them when the chains disagree, is in diagnostics.txt.
  EXPECT_EQ(count(read_file("three/diagnostics.txt"), "\n"), count(three.err, "velix: warning:"));
  // A count of zero, one too large and one that is no number are all refused with status 2 before
  // a folder is made.
  for (const char* wrong : {" --chains 0", " --chains 65", " --chains x"}) {
    EXPECT_EQ(velix(run + wrong + " --out wrong").status, 2) << wrong;
    EXPECT_FALSE(fs::exists("wrong")) << wrong;
  }
}

TEST(Seed, ABadSeedStopsBeforeAnyOutput) {
  ScratchDir scratch;
  copy_fixture("outflag0");
  struct Case {
    const char* arguments;
    const char* message;
  };
  // 18446744073709551615 is 2^64 - 1, the largest 64-bit seed; one more must be refused, not
  // wrapped round to 0. The last case has a good seed but two parameter files, which gives the
  // usage line. Standard error is compared whole, so nothing may come before or after the message.
  for (const Case c :
       {Case{"--seed", "velix: --seed: the seed is missing\n"},
        Case{"--seed -1 params.txt", "velix: --seed: '-1' is not a whole number from 0 to 18446744073709551615\n"},
        Case{"--seed=18446744073709551616 params.txt",
             "velix: --seed: '18446744073709551616' is not a whole number from 0 to 18446744073709551615\n"},
        Case{"--seed 7x params.txt", "velix: --seed: '7x' is not a whole number from 0 to 18446744073709551615\n"},
        Case{"--seed 7 a.txt b.txt", "velix: usage: velix [PARAMFILE] (or --help, --version)\n"}}) {
    const Outcome run = velix(c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_EQ(run.err, c.message) << c.arguments;
    EXPECT_EQ(run.out, "") << c.arguments;
  }
  EXPECT_FALSE(fs::exists("VARIANCES.vlx"));
  // Must stay last: this run succeeds and writes results, while the check above needs a directory
  // in which only refused runs took place.
  EXPECT_EQ(velix("--seed 18446744073709551615 params.txt").status, 0);
}

TEST(ModelChoice, TheClassicOptionsTakeTheirClassicValuesAndRefuseOthers) {
  ScratchDir scratch;
  copy_fixture("outflag0");
  ASSERT_EQ(velix("params.txt").status, 0);
  const std::string classic = read_file("VARIANCES.vlx");
  // Spelling out the default choices, in both option forms, must give the same trace to the byte
  // as leaving them out.
  ASSERT_EQ(velix("--residual-prior flat --array-effect=weighted params.txt").status, 0);
  EXPECT_EQ(read_file("VARIANCES.vlx"), classic);
  // The warning about small residual groups is for those under the flat prior.
  const Outcome chosen = velix("--residual-prior 4.5,0.02/flat/3,0.1 --array-effect equal params.txt");
  ASSERT_EQ(chosen.status, 0);
  EXPECT_NE(read_file("VARIANCES.vlx"), classic);
  // The slashes part the priors of residual groups 1, 2 and 3, and only the second is flat. So
  // just one warning is due, and the next line checks that it names group 2.
  EXPECT_EQ(count(chosen.err, "has 4 arrays"), 1) << chosen.err;
  EXPECT_NE(chosen.err.find("residual group 2 has 4 arrays"), std::string::npos) << chosen.err;
  // Clears the successful run's result, so that its absence after each refused case below proves
  // that the case wrote none.
  fs::remove("VARIANCES.vlx");

  struct Case {
    const char* arguments;
    // 2 for an option that is wrong in itself, 1 for one that is well formed but does not fit the
    // parameter file, such as one prior for three residual groups.
    int status;
    const char* message;
  };
  for (const Case c : {
           Case{"--residual-prior", 2, "velix: --residual-prior: the value is missing\n"},
           Case{"--residual-prior 0,1 params.txt", 2,
                "velix: --residual-prior: '0,1' is neither flat nor D0,S0SQ (the prior's degrees of freedom and "
                "scale, both positive numbers)\n"},
           Case{"--residual-prior 2,0.1/x params.txt", 2,
                "velix: --residual-prior: 'x' is neither flat nor D0,S0SQ (the prior's degrees of freedom and scale, "
                "both positive numbers)\n"},
           Case{"--array-effect none params.txt", 2, "velix: --array-effect: 'none' is not weighted, equal or off\n"},
           Case{"--residual-prior 2,0.1 params.txt", 1,
                "velix: params.txt: invalid input: --residual-prior gives the priors of 1 residual group(s); the "
                "parameter file has 3\n"},
       }) {
    const Outcome run = velix(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    // Only the end of standard error is compared, so other text may come before the message.
    EXPECT_TRUE(run.err.ends_with(c.message)) << c.arguments << ": " << run.err;
    EXPECT_FALSE(fs::exists("VARIANCES.vlx")) << c.arguments;
  }
}

}  // namespace
}  // namespace velix::testing
