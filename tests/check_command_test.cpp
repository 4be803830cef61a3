// velix check: the design, the warnings and the chain's cost of a run that
// would start (status 0), the fault of one that would not (status 1), and no
// file written either way.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>

#include "driver/chain_trial.h"
#include "input/input_files.h"
#include "tests/small_case.h"

namespace velix::testing {
namespace {

struct Checked {
  int status;
  std::string out, err;
};

Checked velix_check(const std::string& arguments) {
  const std::string command = std::string(VELIX_BINARY) + " check " + arguments + " 2> ../check-err.txt";
  std::FILE* pipe = popen(command.c_str(), "r");
  Checked result{0, "", ""};
  std::array<char, 4096> buffer;
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) result.out.append(buffer.data(), n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = read_file("../check-err.txt");
  return result;
}

TEST(CheckCommand, ShowsTheDesignTheWarningsAndTheCostAndWritesNothing) {
  ScratchDir outer;
  std::filesystem::create_directory("case");
  std::filesystem::current_path("case");
  SmallCase input;
  input.params[7] = "3";  // a third effect, nested in effect 2
  input.params.insert(input.params.begin() + 10, "4 1 0.5 4.0");
  const char* codes[] = {"1", "2", "1", "2", "3", "4", "3", "4"};
  for (std::size_t a = 0; a < input.model.size(); ++a) input.model[a].insert(3, std::string(" ") + codes[a]);
  input.write();
  const std::set<std::string> before = files_here();
  const Checked run = velix_check("params.txt");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(files_here(), before);
  EXPECT_EQ(run.err, "");
  for (const char* piece : {
           "Design read from params.txt: 3 probes, 8 arrays in 2 data files\n"
           "  data file 1, a.txt: arrays 1 to 4\n  data file 2, b.txt: arrays 5 to 8\n",
           "  effect 1, discrete, 1 level, prior 1 4: 1:8\n",
           "  effect 2, discrete, 2 levels, prior 0.5 4: 1:4 2:4\n",
           "  effect 3, discrete, 4 levels, prior 0.5 4: 1:2 2:2 3:2 4:2\n",
           "  effect 4, continuous, normal prior: 8 arrays with a value",
           "\nResidual groups: 1:4 2:4 arrays\n",
           "\nConfounded effects:\n  effects 2 and 3, fully confounded; arrays per level, rows effect 2, columns "
           "effect 3:\n"
           "               1     2     3     4\n"
           "         1     2     0     2     0\n"
           "         2     0     2     0     2\n",
           "  velix: warning: params.txt, line 10 and 11: effects 2 and 3 are fully confounded",
           "  velix: warning: model.txt: residual group 2 has 4 arrays",
           "\nChain: 2 burn-in and 10 sampling iterations\n  ",
           " timed iterations of the fast sampler on ",
           "  estimated time of the chain: ",
           "\nThe run would start.\n",
       })
    EXPECT_NE(run.out.find(piece), std::string::npos) << piece << "\n--- in ---\n" << run.out;
}

TEST(CheckCommand, ARunThatWouldNotStartGivesItsFaultAndStatusOne) {
  ScratchDir outer;
  std::filesystem::create_directory("case");
  std::filesystem::current_path("case");
  SmallCase input;
  input.params[1] = "abcdefghijklmnopqrs.txt";  // cut to a name that is not there
  input.write();
  const std::set<std::string> before = files_here();
  const Checked run = velix_check("params.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(files_here(), before);
  EXPECT_EQ(run.out,
            "The run would not start: abcdefghijklmnopqrs.: cannot open (the message follows on standard error).\n");
  EXPECT_EQ(run.err,
            "velix: warning: params.txt, line 2: the file name \"abcdefghijklmnopqrs.txt\" runs past its 20-character "
            "field and is cut to 20 characters: \"abcdefghijklmnopqrs.\" is the name used\n"
            "velix: abcdefghijklmnopqrs.: cannot open: No such file or directory\n");

  EXPECT_EQ(velix_check("").status, 2);
  EXPECT_EQ(velix_check("--help").status, 0);
}

// A parameter file beyond the classic 20-character field, away from the
// working directory: its files are read from its folder and named by their
// path from here, in the design, the warnings and a fault alike.
TEST(CheckCommand, TakesAnyPathAndReadsTheFilesFromItsFolder) {
  ScratchDir outer;
  const std::filesystem::path folder = "a-results-folder/input";
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  SmallCase().write();
  std::filesystem::current_path("../..");
  const std::set<std::string> before = files_here();
  const Checked run = velix_check((folder / "params.txt").string());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(files_here(), before);
  for (const char* piece : {"Design read from a-results-folder/input/params.txt: 3 probes",
                            "  data file 1, a-results-folder/input/a.txt: arrays 1 to 4\n",
                            "velix: warning: a-results-folder/input/model.txt: residual group 2 has 4 arrays"})
    EXPECT_NE(run.out.find(piece), std::string::npos) << piece << "\n--- in ---\n" << run.out;

  std::filesystem::remove(folder / "b.txt");
  const Checked fault = velix_check((folder / "params.txt").string());
  EXPECT_EQ(fault.status, 1);
  EXPECT_EQ(fault.err, "velix: a-results-folder/input/b.txt: cannot open: No such file or directory\n");

  const Checked help = velix_check("--help");
  EXPECT_NE(help.out.find("velix run --check"), std::string::npos) << help.out;
}

// The options of `velix PARAMFILE`: the model's choices change the warnings
// (a residual group of few arrays warns under the flat prior only) and what
// would stop the run, --chains the estimate.
TEST(CheckCommand, TakesTheSettingsOfTheRunItChecks) {
  ScratchDir outer;
  std::filesystem::create_directory("case");
  std::filesystem::current_path("case");
  SmallCase().write();
  const char* few_arrays = "velix: warning: model.txt: residual group 2 has 4 arrays";
  const Checked flat = velix_check("params.txt");
  EXPECT_NE(flat.out.find(few_arrays), std::string::npos) << flat.out;
  const Checked priors = velix_check("--residual-prior 4,0.1/4,0.1 --chains=3 --threads 1 --seed 9 params.txt");
  EXPECT_EQ(priors.status, 0) << priors.out << priors.err;
  EXPECT_EQ(priors.out.find(few_arrays), std::string::npos) << priors.out;
  EXPECT_NE(priors.out.find("\nChains: 3, each of 2 burn-in and 10 sampling iterations\n"), std::string::npos)
      << priors.out;

  const Checked one_group = velix_check("--residual-prior 4,0.1 params.txt");
  EXPECT_EQ(one_group.status, 1);
  EXPECT_EQ(one_group.out.rfind("The run would not start: params.txt: invalid input", 0), 0u) << one_group.out;
  const Checked wrong = velix_check("--chains 0 params.txt");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err, "velix check: --chains: '0' is not a whole number from 1 to 64\n");
  EXPECT_EQ(wrong.out, "");
}

// The estimate of several chains: each holds tables of its own, and the
// chains beyond the threads run after the first ones, on a share each.
TEST(CheckCommand, TheEstimateCountsEveryChain) {
  ScratchDir scratch;
  SmallCase().write();
  auto state = std::make_unique<AnalysisState>();
  state->parameter_file_name = "params.txt";
  state->parameter_file_name.resize(20, ' ');
  read_parameter_file(*state);
  read_model_file(*state);
  read_data_files(*state);
  const ChainEstimate one = estimate_chain(*state, 2), three = estimate_chain(*state, 2, 3);
  EXPECT_GT(one.table_bytes, 0u);
  EXPECT_EQ(one.chain_table_bytes, one.table_bytes);
  EXPECT_EQ(three.chain_table_bytes, one.table_bytes);
  EXPECT_EQ(three.table_bytes, 3 * one.table_bytes);
  EXPECT_EQ(three.chains, 3);
  EXPECT_EQ(three.at_once, 2);
  EXPECT_EQ(three.threads, 1);
  // Two rounds of 2 + 10 iterations.
  EXPECT_DOUBLE_EQ(three.chain_seconds, three.seconds_per_iteration * 12 * 2);
  EXPECT_DOUBLE_EQ(one.chain_seconds, one.seconds_per_iteration * 12);
}

}  // namespace
}  // namespace velix::testing
