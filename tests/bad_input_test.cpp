// Every kind of input the run cannot take stops it with one message naming
// the file, the line and what is wrong, before any file is written.
#include <gtest/gtest.h>

#include <functional>

#include "core/result_columns.h"
#include "core/velix_error.h"
#include "input/input_files.h"
#include "sampler/gibbs_sampler.h"
#include "tests/small_case.h"

namespace velix::testing {
namespace {

// The model lines with the covariate value (third of four) set to 0.
void clear_covariate(SmallCase& c) {
  // Every model line is edited, so the covariate is 0 on each array when the loop ends; the cases
  // that need one non-zero value write it back afterwards.
  for (std::string& line : c.model) {
    // The search from index 2 steps over the space after the first code, so first is the space in
    // front of the covariate and last the one behind it. This holds only while the first code is a
    // single character: with "-1" in front, the search would stop one field too early.
    const std::size_t first = line.find(' ', 2), last = line.rfind(' ');
    // In "1 2 0.7 1" first is 3 and last is 7, so the three characters from index 4 are replaced
    // and the line becomes "1 2 0 1". The length comes from the two spaces, so a signed value such
    // as -0.3 is replaced whole as well.
    line.replace(first + 1, last - first - 1, "0");
  }
}

// One way to spoil the small case, with the complaint it must raise. The test loop applies change
// to a fresh SmallCase, writes it, runs it and looks for message in the error.
struct BadCase {
  // Printed with each failed expectation, since all the cases share one test and gtest alone would
  // not tell them apart.
  const char* title;
  // Edits the case in memory before its files are written. Most cases spoil a single line, so that
  // no earlier complaint can hide the one expected.
  std::function<void(SmallCase&)> change;
  const char* message;  // a part of the expected message
};

const BadCase cases[] = {
    {"too many data files", [](SmallCase& c) { c.params[0] = "21"; },
     "params.txt, line 1: invalid input: the number of data files is 21; the program takes at most 20"},
    {"negative data files", [](SmallCase& c) { c.params[0] = "-1"; },
     "params.txt, line 1: invalid input: the number of data files is -1; it must be at least 0"},
    {"arrays of a file beyond the memory", [](SmallCase& c) { c.params[2] = "2000000000"; },
     "params.txt, line 6: too large: 3 probes on 2000000004 arrays: the run's tables need "},
    {"arrays of all files beyond a whole number",
     [](SmallCase& c) {
       c.params[2] = "2000000000";
       c.params[4] = "2000000000";
     },
     "params.txt, line 5: invalid input: the data files hold 4000000000 arrays so far; the program counts at most "
     "2147483646"},
    {"negative arrays", [](SmallCase& c) { c.params[4] = "-4"; },
     "params.txt, line 5: invalid input: the number of arrays of data file 2 is -4"},
    {"probes beyond the memory", [](SmallCase& c) { c.params[5] = "2000000000"; },
     "params.txt, line 6: too large: 2000000000 probes on 8 arrays: the run's tables need "},
    {"probes beyond a whole number", [](SmallCase& c) { c.params[5] = "3000000000"; },
     "params.txt, line 6: malformed value: \"3000000000\" is too large for a whole number, while reading the number of "
     "probes"},
    {"too many discrete effects", [](SmallCase& c) { c.params[7] = "20"; },
     "params.txt, line 8: invalid input: the number of discrete effects is 20"},
    {"too many effects", [](SmallCase& c) { c.params[10] = "18"; },
     "params.txt, line 11: invalid input: the number of continuous effects (with 2 discrete ones) is 18; the program "
     "takes at most 17"},
    {"negative levels", [](SmallCase& c) { c.params[9] = "-2 1 0.5 4.0"; },
     "params.txt, line 10: invalid input: the number of levels of discrete effect 2 is -2"},
    {"too many solution columns", [](SmallCase& c) { c.params[9] = "99 0 0.5 4.0"; },
     "params.txt, line 13: invalid input: the model has 101 solution columns"},
    {"output flag 2", [](SmallCase& c) { c.params[9] = "2 2 0.5 4.0"; },
     "params.txt, line 10: invalid input: the output flag of effect 2 is 2; it must be 0 (no output) or 1 (print "
     "output)"},
    {"output flag of a covariate", [](SmallCase& c) { c.params[12] = "-1 0.1 4.0"; },
     "params.txt, line 13: invalid input: the output flag of effect 3 is -1"},
    {"no residual group", [](SmallCase& c) { c.params[13] = "0"; },
     "params.txt, line 14: invalid input: the number of within-probe residual variances is 0; it must be at least 1"},
    {"too many residual groups", [](SmallCase& c) { c.params[13] = "11"; },
     "params.txt, line 14: invalid input: the number of within-probe residual variances is 11; the program takes at "
     "most 10"},
    {"more than 79 result columns", [](SmallCase& c) { c.params[9] = "14 1 0.5 4.0"; },
     "params.txt, line 14: invalid input: the model has 96 result columns"},
    {"prior df 0", [](SmallCase& c) { c.params[9] = "2 1 0.5 0"; },
     "params.txt, line 10: invalid input: the prior degrees of freedom of effect 2 must be a positive number"},
    {"negative prior df", [](SmallCase& c) { c.params[9] = "2 1 0.5 -100"; },
     "the prior degrees of freedom of effect 2 must be a positive number"},
    {"negative prior scale", [](SmallCase& c) { c.params[8] = "1 1 -1.0 4.0"; },
     "params.txt, line 9: invalid input: the prior scale of effect 1 must be a positive number"},
    {"prior scale 0 of a covariate", [](SmallCase& c) { c.params[12] = "1 0 4.0"; },
     "params.txt, line 13: invalid input: the prior scale of effect 3 must be a positive number"},
    {"a data value whose square overflows", [](SmallCase& c) { c.b[2] = "10.0 -1e200 10.2 10.3"; },
     "b.txt, line 3: invalid input: value 2 of probe 3 is -1e+200; values above 1e150 in size cannot be held"},
    {"a covariate whose square overflows", [](SmallCase& c) { c.model[6] = "1 1 1e160 2"; },
     "model.txt, line 7: invalid input: the value of continuous effect 3 on array 7 is 1e+160; values above 1e150"},
    {"sort criterion 3", [](SmallCase& c) { c.params[14] = "0.05 1.5 3"; },
     "params.txt, line 15: invalid input: the sorting criterion is 3"},
    {"FDR level 0", [](SmallCase& c) { c.params[16] = "0 0.9"; },
     "params.txt, line 17: invalid input: the FDR level must lie strictly between 0 and 1"},
    {"FDR level 1", [](SmallCase& c) { c.params[16] = "1 0.9"; }, "the FDR level must lie strictly between 0 and 1"},
    {"null probability 0", [](SmallCase& c) { c.params[16] = "0.05 0"; },
     "params.txt, line 17: invalid input: the a priori probability of null differences must be above 0 and at most 1"},
    {"null probability above 1", [](SmallCase& c) { c.params[16] = "0.05 1.01"; },
     "the a priori probability of null differences must be above 0"},
    {"negative burn-in", [](SmallCase& c) { c.params[17] = "-1"; },
     "params.txt, line 18: invalid input: the number of burn-in iterations is negative"},
    {"negative sampling", [](SmallCase& c) { c.params[18] = "-5"; },
     "params.txt, line 19: invalid input: the number of sampling iterations is negative"},
    {"one sampling iteration", [](SmallCase& c) { c.params[18] = "1"; },
     "params.txt, line 19: invalid input: one sampling iteration gives no posterior standard deviation"},
    {"burn-in without sampling", [](SmallCase& c) { c.params[18] = "0"; },
     "params.txt, line 19: invalid input: burn-in iterations without sampling iterations"},
    {"a malformed count", [](SmallCase& c) { c.params[7] = "two"; },
     "params.txt, line 8: malformed value: \"two\" is not a whole number, while reading the number of discrete "
     "effects"},
    {"a parameter file cut short", [](SmallCase& c) { c.params.resize(10); },
     "params.txt: end of file: the file ends after line 10, before the number of continuous effects"},
    {"a level code above the levels", [](SmallCase& c) { c.model[1] = "1 3 0.3 1"; },
     "model.txt, line 2: invalid input: the level 3 of discrete effect 2 on array 2 is not a whole number from 0 to 2"},
    {"a fractional level code", [](SmallCase& c) { c.model[2] = "1 1.5 -0.2 1"; },
     "model.txt, line 3: invalid input: the level 1.5 of discrete effect 2"},
    {"a negative level code", [](SmallCase& c) { c.model[0] = "-1 1 0.5 1"; },
     "model.txt, line 1: invalid input: the level -1 of discrete effect 1"},
    {"a residual group above the count", [](SmallCase& c) { c.model[4] = "1 1 0.4 3"; },
     "model.txt, line 5: invalid input: the residual group 3 of array 5 is not a whole number from 1 to 2"},
    {"residual group 0", [](SmallCase& c) { c.model[5] = "1 2 -0.3 0"; },
     "model.txt, line 6: invalid input: the residual group 0 of array 6"},
    {"a residual group of two arrays",
     [](SmallCase& c) {
       // Moving arrays 5 and 6 to group 1 leaves two arrays in group 2, one fewer than a residual
       // variance needs. Both group numbers are valid in themselves, so the message names the file
       // and the group but no line.
       c.model[4] = "1 1 0.4 1";
       c.model[5] = "1 2 -0.3 1";
     },
     "model.txt: invalid input: residual group 2 has 2 array(s); a residual variance needs at least three"},
    {"a flat-prior covariate that is 0 everywhere",
     [](SmallCase& c) {
       // Three edits are needed together: the flat prior, its shorter settings line and the
       // cleared covariate. The complaint comes from the model file, so the changed parameter file
       // must still be read without an error.
       c.params[11] = "Flat";
       // Under the flat prior this line holds the output flag alone; the scale and degrees of
       // freedom seen in the other covariate cases are left out.
       c.params[12] = "1";
       clear_covariate(c);
     },
     "model.txt: invalid input: continuous effect 3 is 0 on every array; under a flat prior its coefficient has no "
     "distribution"},
    {"a covariate with one non-zero value",
     [](SmallCase& c) {
       // Clearing comes first; in the other order it would wipe the 0.7 set on array 4 and the
       // message would count 0 non-zero values, not 1. The prior is left as it is, so this check
       // is shown to apply without a flat prior.
       clear_covariate(c);
       c.model[3] = "1 2 0.7 1";
     },
     "model.txt: invalid input: continuous effect 3 has 1 non-zero value(s); its mean and standard deviation need at "
     "least two"},
    {"a model file cut short", [](SmallCase& c) { c.model.resize(7); },
     "model.txt: end of file: the file ends after line 7, before the list of array 8"},
    {"a missing model file", [](SmallCase& c) { c.params[6] = "nomodel.txt"; },
     "nomodel.txt: cannot open: No such file or directory"},
    {"a missing data file", [](SmallCase& c) { c.params[3] = "c.txt"; },
     "c.txt: cannot open: No such file or directory"},
    {"a data file cut short", [](SmallCase& c) { c.b.resize(2); },
     "b.txt: end of file: the file ends after line 2, before the values of probe 3"},
    {"NA in a data file", [](SmallCase& c) { c.a[1] = "5.2 NA 5.4 5.1"; },
     "a.txt, line 2: malformed value: \"NA\" is not a number, while reading value 2 of probe 2"},
    {"a repeat count in a data file", [](SmallCase& c) { c.b[0] = "4*8.0"; },
     "b.txt, line 1: unsupported form: \"4*8.0\": a repeat count (r*value) is not supported"},
};

// The expectations are all non-fatal, so one wrong message does not keep the remaining cases from
// running.
TEST(BadInput, EachStopsTheRunWithOneMessageAndWritesNothing) {
  for (const BadCase& bad : cases) {
    // Made anew in each round, so that files left by one case cannot satisfy or disturb the next.
    ScratchDir scratch;
    // Also made anew: the changes edit the case in place and would otherwise pile up from round to
    // round.
    SmallCase input;
    bad.change(input);
    input.write();
    // Taken after the inputs are written and before the run, so the comparison below sees only
    // what the run itself adds or removes.
    const std::set<std::string> before = files_here();
    const RunResult run = run_here("params.txt");
    EXPECT_FALSE(run.ok) << bad.title;
    // A substring is enough, which lets an entry leave out the start or the end of a long message.
    EXPECT_NE(run.error.find(bad.message), std::string::npos) << bad.title << "\n  got: " << run.error;
    EXPECT_EQ(files_here(), before) << bad.title << ": the failed run changed the files";
  }
}

// The control for the table above: if the unchanged case failed, a refusal there would not show
// that the edit caused it.
TEST(BadInput, TheUnchangedCaseRuns) {
  ScratchDir scratch;
  SmallCase().write();
  const RunResult run = run_here("params.txt");
  EXPECT_TRUE(run.ok) << run.error;
}

// The whole message is compared here, not a part of it. No input is written, so the directory must
// still be empty after the run.
TEST(BadInput, MistypedParameterFileLeavesNoFile) {
  ScratchDir scratch;
  const RunResult run = run_here("paramz.txt");
  EXPECT_EQ(run.error, "paramz.txt: cannot open: No such file or directory");
  EXPECT_TRUE(files_here().empty());
}

// A prior that leaves a variance component no positive degrees of freedom
// stops the chain with a message, never a hang, even where the readers are
// passed by (a state filled by other means).
TEST(BadInput, UndrawableVarianceStopsTheChain) {
  ScratchDir scratch;
  SmallCase().write();
  AnalysisState s;
  // The parameter file comes first because it names the model file and the data files and holds
  // their counts; the two later readers take these from the state.
  s.parameter_file_name = "params.txt";
  read_parameter_file(s);
  read_model_file(s);
  read_data_files(s);
  // Set after reading, because read_parameter_file refuses this value, as the case "negative prior
  // df" shows. The index is the effect's number, so the message must speak of effect 2.
  s.prior_df[2] = -100.0;
  // The number of result columns follows from the model just read, so the tables can be made only
  // now; the starting values are set once they exist.
  allocate_tables(s, static_cast<int>(result_columns(s).size()));
  set_starting_values(s);
  MersenneUniforms uniforms;
  PlainSampler sampler(uniforms);
  // A plain try block in place of EXPECT_THROW, since the text of the exception is checked too.
  try {
    sampler.draw_effects(s);
    // Reached only if the draw returns normally, which would otherwise let the test pass without a
    // check.
    ADD_FAILURE() << "the chain drew a variance component of -100 degrees of freedom";
  } catch (const VelixError& error) {
    // rfind with position 0 can match only at the start, so a result of 0 means the message begins
    // with this text. The figure after "its scale" is left open.
    EXPECT_EQ(std::string(error.what())
                  .rfind("cannot sample: the variance component of effect 2 cannot be drawn: its scale ", 0),
              0u)
        << error.what();
  }
}

}  // namespace
}  // namespace velix::testing
