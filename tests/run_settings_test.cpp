// The one reader of the shared options of a run (--seed, --chains,
// --threads and the model's choices): bounds, words that are no numbers,
// repeats and missing values, and the classic options that repeat them.
#include "core/run_settings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace velix::testing {
namespace {

// Splits a line of text into words, hands them to SettingsReader as an argument vector and keeps
// all that comes back in one value. The reader fills the settings, puts the words it does not take
// into rest in their order, and returns a message that is empty when all went well. The tests use
// this in both directions: they read lines into settings, then turn settings into text with
// settings_options and read that text again.
struct Read {
  RunSettings settings;
  std::vector<std::string> rest;
  std::string wrong;
};

// `line` split at blanks, read as a command line after its program's name.
Read read_line(const std::string& line, std::span<const SettingOption> taken = ALL_SETTING_OPTIONS) {
  // The first word stands for the program name; the reader passes over it, so it does not turn up
  // in rest.
  std::vector<std::string> words{"velix"};
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  // The pointers are taken only once words is complete: a later push_back could move the strings
  // and leave argv pointing at freed memory.
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  Read read;
  read.wrong = SettingsReader(read.settings, taken).read(static_cast<int>(argv.size()), argv.data(), read.rest);
  return read;
}

TEST(RunSettings, EachOptionTakesItsValuesWithinItsBoundsAndOnce) {
  struct Case {
    const char* line;
    const char* wrong;  // empty: read
  };
  // 18446744073709551615 is 2^64 - 1, so one more must be refused and not wrap to 0, and -1 must
  // not wrap to the largest seed. An empty text after the equals sign is the value: --seed= does
  // not take params.txt instead. A repeat is refused even when both values agree, and before the
  // second is judged: --threads 2 --threads 2x reports the repeat, not the bad number.
  const Case cases[] = {
      {"--seed 0", ""},
      {"--seed=18446744073709551615", ""},
      {"--seed 18446744073709551616",
       "--seed: '18446744073709551616' is not a whole number from 0 to 18446744073709551615"},
      {"--seed -1", "--seed: '-1' is not a whole number from 0 to 18446744073709551615"},
      {"--seed +7", "--seed: '+7' is not a whole number from 0 to 18446744073709551615"},
      {"--seed 7x", "--seed: '7x' is not a whole number from 0 to 18446744073709551615"},
      {"--seed= params.txt", "--seed: '' is not a whole number from 0 to 18446744073709551615"},
      {"--seed", "--seed: the seed is missing"},
      {"--chains 1", ""},
      {"--chains=64", ""},
      {"--chains 0", "--chains: '0' is not a whole number from 1 to 64"},
      {"--chains 65", "--chains: '65' is not a whole number from 1 to 64"},
      {"--chains 2.5", "--chains: '2.5' is not a whole number from 1 to 64"},
      {"--chains 99999999999999999999", "--chains: '99999999999999999999' is not a whole number from 1 to 64"},
      {"--chains", "--chains: the value is missing"},
      {"--threads 0", ""},
      {"--threads 1024", ""},
      {"--threads 1025", "--threads: '1025' is not a whole number from 0 to 1024 (0: the default)"},
      {"--threads four", "--threads: 'four' is not a whole number from 0 to 1024 (0: the default)"},
      {"--array-effect equal", ""},
      {"--array-effect none", "--array-effect: 'none' is not weighted, equal or off"},
      {"--residual-prior 4,0.1/flat", ""},
      {"--residual-prior 0,1",
       "--residual-prior: '0,1' is neither flat nor D0,S0SQ (the prior's degrees of freedom and scale, both positive "
       "numbers)"},
      {"--seed 1 --seed 1", "--seed: given twice, as '1' and as '1'"},
      {"--chains 2 params.txt --chains=3", "--chains: given twice, as '2' and as '3'"},
      {"--threads 2 --threads 2x", "--threads: given twice, as '2' and as '2x'"},
      {"--array-effect off --array-effect=off", "--array-effect: given twice, as 'off' and as 'off'"},
      // The first wrong option is the one said.
      {"--seed x --seed 1", "--seed: 'x' is not a whole number from 0 to 18446744073709551615"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_line(c.line).wrong, c.wrong) << c.line;
}

TEST(RunSettings, TheValuesReadAndTheWordsLeft) {
  // --keep-trace is no option of this reader, so it and t.txt go into rest as two plain words,
  // ahead of params.txt.
  const Read read = read_line(
      "--keep-trace t.txt --seed=7 --chains 3 --threads 2 --residual-prior 4,0.1 --array-effect off params.txt");
  EXPECT_EQ(read.wrong, "");
  EXPECT_EQ(read.settings.seed, 7u);
  EXPECT_EQ(read.settings.chains, 3);
  EXPECT_EQ(read.settings.threads, 2);
  EXPECT_EQ(read.settings.model.array_effect, ArrayEffectMode::off);
  ASSERT_EQ(read.settings.model.residual_priors.size(), 1u);
  EXPECT_EQ(read.settings.model.residual_priors[0].df, 4.0);
  EXPECT_EQ(read.rest, (std::vector<std::string>{"--keep-trace", "t.txt", "params.txt"}));

  // A line without --seed keeps the seed of a default RunSettings. The next test counts on the
  // same 5489 being left out of the text, so a new default has to change both places.
  const RunSettings classic;
  EXPECT_EQ(read_line("params.txt").settings.seed, classic.seed);
  EXPECT_EQ(classic.seed, 5489u);
  // An option a command does not take is one of its other words.
  constexpr SettingOption only_seed[] = {SettingOption::seed};
  // The value 3 is left along with --chains, so another reader of these words finds the pair
  // whole.
  EXPECT_EQ(read_line("--chains 3 --seed 2", only_seed).rest, (std::vector<std::string>{"--chains", "3"}));
}

TEST(RunSettings, TheClassicOptionsRepeatEverySettingThatChangesAResult) {
  EXPECT_EQ(settings_options(RunSettings{}), "");
  // A setting equal to its default is left out, and the thread count is left out even at 8,
  // because it does not change a result.
  EXPECT_EQ(settings_options(read_line("--seed 5489 --threads 8").settings), "");
  // The options come out in one fixed order, whatever order they were given in, and --threads 3 is
  // dropped. The blank at the end lets a file name follow directly.
  const std::string all = settings_options(
      read_line("--threads 3 --array-effect equal --chains 4 --residual-prior 4.5,0.02/flat --seed 17").settings);
  EXPECT_EQ(all, "--seed 17 --chains 4 --residual-prior 4.5,0.02/flat --array-effect equal ");
  // Read back, they are the same settings.
  const RunSettings back = read_line(all).settings;
  // The texts are compared, not the fields. Splitting at blanks loses the final blank, and
  // settings_options puts it back.
  EXPECT_EQ(settings_options(back), all);
}

}  // namespace
}  // namespace velix::testing
