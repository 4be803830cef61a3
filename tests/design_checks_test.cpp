// The design checks: each fault of a small case gives its one warning with
// the words scripts look for, and the same case without the fault (or with
// a near miss that is no fault) gives none.
#include "input/design_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/velix_error.h"
#include "input/design_counts.h"
#include "input/input_files.h"
#include "tests/small_case.h"

namespace velix::testing {
namespace {

// The small case with one residual group of all 8 arrays: no fault at all.
SmallCase clean_case() {
  // Without the last column of each model row and with params[13] set to 1, the 8 arrays stop
  // falling into two residual groups of 4, which would give a warning for each group in every case
  // below.
  SmallCase c;
  c.params[13] = "1";
  // Cuts from the last blank to the end of the row, so a row must hold a blank: erase throws when
  // rfind finds none.
  for (std::string& line : c.model) line.erase(line.rfind(' '));
  return c;
}

// Adds a third discrete effect of two or three levels with the codes given
// per array (effects 1 and 2 keep theirs; effect 2 alternates 1, 2).
void add_effect(SmallCase& c, const std::string& levels, const std::vector<int>& codes) {
  c.params[7] = "3";
  c.params.insert(c.params.begin() + 10, levels + " 1 0.5 4.0");
  for (std::size_t a = 0; a < c.model.size(); ++a) {
    // The search starts at index 2, past a one-digit first code and its blank, and so finds the
    // blank after the second code: "1 2 0.6" with code 1 becomes "1 2 1 0.6". The rows must keep
    // one-digit codes for effect 1, and codes must have an entry for each row.
    const std::size_t second = c.model[a].find(' ', 2);
    c.model[a].insert(second, " " + std::to_string(codes[a]));
  }
}

// Probes 4 to n copy probe 1 with a shift, so that held priors can be tested.
void grow_probes(SmallCase& c, int n) {
  c.params[5] = std::to_string(n);
  // Both data files grow together to match the probe count just set in params[5]. Pushing an
  // element of the same vector is allowed by the standard even when the vector reallocates.
  for (int p = 4; p <= n; ++p) c.a.push_back(c.a[0]), c.b.push_back(c.b[0]);
}

// Writes the case into the current directory, reads it back through the real readers and returns
// the warnings collected in the state. The caller must therefore hold a ScratchDir. The result is
// a copy, since the state dies with this call.
std::vector<std::string> warnings_of(const SmallCase& input, const RunNames& names = {}) {
  input.write();
  AnalysisState s;
  s.names = names;
  s.warnings.show_on(nullptr);
  s.parameter_file_name = "params.txt";
  try {
    read_parameter_file(s);
    read_model_file(s);
    read_data_files(s);
  } catch (const VelixError& error) {
    // ADD_FAILURE marks the test as failed but goes on, so the checks still run on what was read;
    // the fatal macros of the test library cannot be used in a function that returns a value.
    ADD_FAILURE() << error.what();
  }
  check_design(s, s.warnings);
  return s.warnings.all();
}

// One row of a test table: change edits a fresh clean case in place, and the result must give
// count warnings, the first of which holds words.
struct Case {
  const char* title;
  std::function<void(SmallCase&)> change;
  const char* words;      // what the first warning holds; nullptr: no warning
  std::size_t count = 1;  // of warnings
};

// 19 letters and the dot fill the 20 characters, so the cut drops just "txt".
const char* const long_name = "abcdefghijklmnopqrs.txt";  // cut to "abcdefghijklmnopqrs."

const Case cases[] = {
    {"an unused level", [](SmallCase& c) { c.params[9] = "3 1 0.5 4.0"; },
     "params.txt, line 10: level 3 of effect 2 has no array"},
    {"all levels used",
     [](SmallCase& c) {
       // Effect 2 now declares three levels as in the case before, but the last array takes code
       // 3, so no level is left empty.
       c.params[9] = "3 1 0.5 4.0";
       c.model[7] = "1 3 0.6";
     },
     nullptr},
    {"a value too many", [](SmallCase& c) { c.a[1] = "5.2 5.0 5.4 5.1 5.3"; },
     "a.txt: line 2 holds 5 values where the parameter file declares 4 arrays for data file 1"},
    {"decimal commas",
     [](SmallCase& c) {
       // The comma parts values just as a blank does: "8,2 8,8 8,0 8,5" reads as 8 numbers, not 4.
       c.b = {"8,2 8,8 8,0 8,5", "5,3 5,6 5,1 5,2", "10,0 10,6 10,2 10,3"};
     },
     "b.txt: line 1 holds 8 values where the parameter file declares 4 arrays for data file 2; the values past the 4 "
     "declared are skipped (3 of 3 lines hold more"},
    {"a comment after the values", [](SmallCase& c) { c.a[1] = "5.2 5.0 5.4 5.1 ! probe 2, 4 values"; }, nullptr},
    {"a list over two lines",
     [](SmallCase& c) {
       // The embedded line break spreads the 4 values of probe 2 over two lines of the file. Lines
       // with fewer values than arrays are no fault; only a surplus is. The push and the erase
       // then put a new row in the place of the third.
       c.a[1] = "5.2 5.0\n5.4 5.1";
       c.a.push_back("9.9 10.3 10.1 10.4");
       c.a.erase(c.a.begin() + 2);
     },
     nullptr},
    {"normal in lower case", [](SmallCase& c) { c.params[11] = "normal"; },
     "params.txt, line 12: the prior keyword \"normal\" is not exactly Normal and is taken as flat"},
    {"a near spelling", [](SmallCase& c) { c.params[11] = "Norml"; },
     "\"Norml\" is not exactly Normal and is taken as flat"},
    {"a transposition", [](SmallCase& c) { c.params[11] = "Nromal"; }, "taken as flat"},
    {"more words", [](SmallCase& c) { c.params[11] = "Normal prior"; },
     "\"Normal prior\" is not exactly Normal and is taken as flat"},
    {"a leading blank", [](SmallCase& c) { c.params[11] = " Normal"; },
     "\" Normal\" is not exactly Normal and is taken as flat"},
    {"a flat prior meant", [](SmallCase& c) { c.params[11] = "Flat"; }, nullptr},
    {"unlogged values",
     [](SmallCase& c) {
       // With every probe alike, the median of each array is its own column value: 290, 315, 239
       // and 388, hence "up to 388".
       for (std::string& line : c.a) line = "290 315 239 388";
     },
     "a.txt: 4 of its 4 arrays have a median value above 20 (up to 388): the values look unlogged; the model is for "
     "log2"},
    {"log2 values up to 20",
     [](SmallCase& c) {
       // Two of the three probes at 19.9 make the median of each array 19.9, just under the limit
       // of 20, whatever the first probe holds.
       c.b[2] = "19.9 19.9 19.9 19.9";
       c.b[1] = "19.9 19.9 19.9 19.9";
     },
     nullptr},
    {"residual groups of 4", [](SmallCase& c) { c = SmallCase(); },
     "model.txt: residual group 1 has 4 arrays; with fewer than 8 per group", 2},
    {"fully confounded effects",
     [](SmallCase& c) {
       // The codes equal those of effect 2, so each effect lies within the other; still just one
       // warning is expected, worded from effect 2.
       add_effect(c, "2", {1, 2, 1, 2, 1, 2, 1, 2});
     },
     "params.txt, line 10 and 11: effects 2 and 3 are fully confounded: every level of effect 2 lies within a single "
     "level of effect 3 (level 1 of effect 2 lies wholly within level 1 of effect 3), so their differences cannot be "
     "told apart there; arrays per level (rows: effect 2, columns: effect 3) 1: 4 0 | 2: 0 4"},
    {"nested effects",
     [](SmallCase& c) {
       // Level 1 of effect 3 has arrays 1 and 3, both of level 1 of effect 2, and so on for the
       // rest. Effect 2 does not lie within effect 3, as its level 1 meets levels 1 and 3, so the
       // text names the effects the other way round.
       add_effect(c, "4", {1, 2, 1, 2, 3, 4, 3, 4});
     },
     "effects 2 and 3 are fully confounded: every level of effect 3 lies within a single level of effect 2 (level 1 "
     "of effect 3 lies wholly within level 1 of effect 2)"},
    {"partly confounded effects",
     [](SmallCase& c) {
       // Only level 1 (arrays 1 and 3) stays within one level of effect 2. Level 2 has arrays 2,
       // 4, 5 and 6 and level 3 has arrays 7 and 8, and both meet the two levels of effect 2.
       add_effect(c, "3", {1, 2, 1, 2, 2, 2, 3, 3});
     },
     "effects 2 and 3 are partly confounded: level 1 of effect 3 lies wholly within level 1 of effect 2, so their "
     "differences cannot be told apart there; arrays per level (rows: effect 2, columns: effect 3) 1: 2 1 1 | 2: 0 3 "
     "1"},
    {"crossed effects",
     [](SmallCase& c) {
       // Each pair of levels shares 2 arrays, so no level lies within another.
       add_effect(c, "2", {1, 1, 1, 1, 2, 2, 2, 2});
     },
     nullptr},
    {"a held prior that does not hold",
     [](SmallCase& c) {
       // 100 probes x 2 levels = 200, and 1000 / (1000 + 200) = 0.83 gives the 83% in the text.
       grow_probes(c, 100);
       c.params[9] = "2 1 0.5 1000";
     },
     "params.txt, line 10: the prior df 1000 of effect 2 is not far above probes x levels = 200: the prior carries "
     "only 83% of the variance component"},
    {"a held covariate prior",
     [](SmallCase& c) {
       // A covariate counts as one level, so it takes 200 probes to reach the same product of 200.
       grow_probes(c, 200);
       c.params[12] = "1 0.1 1500";
     },
     "params.txt, line 13: the prior df 1500 of effect 3 is not far above probes x levels = 200"},
    {"a prior held far enough",
     [](SmallCase& c) {
       // 2000 is exactly 10 x 200, which already counts as far enough.
       grow_probes(c, 100);
       c.params[9] = "2 1 0.5 2000";
     },
     nullptr},
    {"a free prior",
     [](SmallCase& c) {
       // One below the 1000 of the held case: a df this low is taken as a prior not meant to hold,
       // so nothing is said.
       grow_probes(c, 100);
       c.params[9] = "2 1 0.5 999";
     },
     nullptr},
    {"a file name past its field",
     [](SmallCase& c) {
       c.params[1] = long_name;
       // The data must exist under the cut name, because that is the name the reader opens.
       write_file("abcdefghijklmnopqrs.", SmallCase::joined(c.a));
     },
     "params.txt, line 2: the file name \"abcdefghijklmnopqrs.txt\" runs past its 20-character field and is cut to "
     "20 characters: \"abcdefghijklmnopqrs.\" is the name used"},
    {"a name of 20 characters and a comment",
     [](SmallCase& c) {
       // The name fills the field exactly and a blank follows it, so nothing of the name is lost
       // and the rest is a comment.
       c.params[1] = "abcdefghijklmnopqrst data file 1";
       write_file("abcdefghijklmnopqrst", SmallCase::joined(c.a));
     },
     nullptr},
};

TEST(DesignChecks, EachFaultGivesItsOneWarningAndTheCaseWithoutItNone) {
  {
    ScratchDir scratch;
    EXPECT_EQ(warnings_of(clean_case()), std::vector<std::string>{});
  }
  for (const Case& c : cases) {
    // Must come before the change, since some changes write files of their own into the current
    // directory.
    ScratchDir scratch;
    SmallCase input = clean_case();
    c.change(input);
    const std::vector<std::string> warnings = warnings_of(input);
    std::string all;
    for (const std::string& w : warnings) all += "\n  " + w;
    if (c.words == nullptr) {
      EXPECT_TRUE(warnings.empty()) << c.title << all;
    } else {
      // Fatal, because the next check indexes warnings[0]. It also ends the whole test, so the
      // cases after a wrong count do not run.
      ASSERT_EQ(warnings.size(), c.count) << c.title << all;
      EXPECT_NE(warnings[0].find(c.words), std::string::npos) << c.title << all;
    }
  }
}

// The names `velix run` gives: effect 2 "condition" of levels treated,
// control, sham; effect 3 "lab" of levels L1, L2; residual groups north and
// south; the input files in res/input.
RunNames sheet_names() {
  // The names are stored from index 0 while effects, levels and groups are numbered from 1: effect
  // 2 is effect_names[1], and its level 3 is "sham".
  RunNames names;
  names.design.effect_names = {"mean", "condition", "lab"};
  names.design.level_names = {{"all"}, {"treated", "control", "sham"}, {"L1", "L2"}};
  names.design.group_names = {"north", "south"};
  names.input_folder = "res/input";
  names.results_folder = "res";
  return names;
}

TEST(DesignChecks, ANamedRunNamesTheEffectsLevelsGroupsAndPaths) {
  // Unlike the table above, these words must stand at the very start of the warning, so that the
  // folder before the file name is checked too.
  const Case named[] = {
      {"an unused level", [](SmallCase& c) { c.params[9] = "3 1 0.5 4.0"; },
       "res/input/params.txt, line 10: level sham of effect condition has no array in res/input/model.txt: its values "
       "come from the prior alone and its contrasts mean nothing (check the codes of effect condition in the model "
       "file, or its number of levels)"},
      {"residual groups of 4", [](SmallCase& c) { c = SmallCase(); },
       "res/input/model.txt: residual group north has 4 arrays; with fewer than 8 per group", 2},
      {"fully confounded effects",
       [](SmallCase& c) {
         add_effect(c, "2", {1, 2, 1, 2, 1, 2, 1, 2});
       },
       "res/input/params.txt, line 10 and 11: effects condition and lab are fully confounded: every level of effect "
       "condition lies within a single level of effect lab (level treated of effect condition lies wholly within "
       "level L1 of effect lab), so their differences cannot be told apart there; arrays per level (rows: effect "
       "condition, columns: effect lab) treated: 4 0 | control: 0 4"},
      {"unlogged values",
       [](SmallCase& c) {
         for (std::string& line : c.a) line = "290 315 239 388";
       },
       "res/input/a.txt: 4 of its 4 arrays have a median value above 20"},
      {"a held prior that does not hold",
       [](SmallCase& c) {
         grow_probes(c, 100);
         c.params[9] = "2 1 0.5 1000";
       },
       "res/input/params.txt, line 10: the prior df 1000 of effect condition is not far above probes x levels = 200"},
  };
  for (const Case& c : named) {
    ScratchDir scratch;
    SmallCase input = clean_case();
    c.change(input);
    const std::vector<std::string> warnings = warnings_of(input, sheet_names());
    std::string all;
    for (const std::string& w : warnings) all += "\n  " + w;
    ASSERT_EQ(warnings.size(), c.count) << c.title << all;
    // rfind with position 0 can match only at index 0, which makes this a test of how the text
    // begins.
    EXPECT_EQ(warnings[0].rfind(c.words, 0), 0u) << c.title << all;
  }

  // From a sheet the place is the option, and the advice the option to give.
  ScratchDir scratch;
  SmallCase input = clean_case();
  grow_probes(input, 100);
  input.params[9] = "2 1 0.5 1000";
  // The input is that of the last named case; only the sheet and matrix names differ, and they
  // turn the place from a line of params.txt into the --prior option.
  RunNames from_sheet = sheet_names();
  from_sheet.sheet_file = "sheet.tsv";
  from_sheet.matrix_file = "expr.tsv";
  // Compares the whole list, so the text must match to the last character and be the only warning.
  // The advised df is 10 x 200 = 2000, with the scale 0.5 kept.
  EXPECT_EQ(warnings_of(input, from_sheet),
            std::vector<std::string>{
                "--prior condition=0.5,1000: the prior df of effect condition is not far above probes x levels = 200: "
                "the prior carries only 83% of the variance component, which drifts from its scale; to hold it, give a "
                "df of at least 10 x probes x levels: --prior condition=0.5,2000"});
}

TEST(DesignChecks, NearNormalWords) {
  // Covers other case, inner blanks, a letter missing, swapped or doubled, and words after the
  // keyword.
  for (const char* word : {"normal", "NORMAL", "N o r m a l", "Norml", "Nromal", "Normall", "Normal prior", "Norma"})
    EXPECT_TRUE(looks_like_normal(word)) << word;
  // Empty and all-blank words and a lone "N" must not count as near, nor must other prior names.
  for (const char* word : {"Flat", "flat", "Uniform", "none", "", "      ", "N", "Gauss"})
    EXPECT_FALSE(looks_like_normal(word)) << word;
}

// The warnings go to standard error only: the screen and every file of the
// run are those of a run without them.
TEST(DesignChecks, TheClassicRunWarnsAndWritesTheSame) {
  ScratchDir scratch;
  SmallCase input;  // two residual groups of 4 arrays
  input.write();
  AnalysisState state;
  // No stream is set, yet the warnings are still collected and can be read from the state after
  // the run.
  state.warnings.show_on(nullptr);
  const RunResult run = run_here("params.txt", state);
  ASSERT_TRUE(run.ok) << run.error;
  // The design checks come first; the checks of the chain itself follow.
  const std::vector<std::string>& warnings = state.warnings.all();
  // At least 2 rather than exactly 2, since the chain checks may add their own; fatal because both
  // entries are indexed next.
  ASSERT_GE(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("residual group 1 has 4 arrays"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("residual group 2 has 4 arrays"), std::string::npos) << warnings[1];
  EXPECT_EQ(run.screen.find("warning"), std::string::npos);
  for (const std::string& name : files_here())
    if (name.ends_with(".vlx")) {
      EXPECT_EQ(read_file(name).find("warning"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace velix::testing
