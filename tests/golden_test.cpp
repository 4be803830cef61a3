// Whole runs on complete input cases, compared line by line with the output
// files of a correct run (the summary's dates, times and CPU time aside).
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <vector>

#include "tests/test_support.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

// std::getline drops the newline, so "a\nb" and "a\nb\n" both give two lines. expect_same_lines
// therefore compares the whole texts as well.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool is_clock_line(const std::string& line) {
  for (const char* head : {" Starting date:", " Starting time:", " End date:", " End time:", " CPU-time:"})
    if (line.rfind(head, 0) == 0) return true;
  return false;
}

// The ASSERTs leave only this function, so after one differing file the caller goes on to compare
// the next. The size check must come first, because the loop indexes both lists with the same i.
void expect_same_lines(const std::string& name, const std::string& expected, const std::string& actual) {
  const std::vector<std::string> want = lines_of(expected), got = lines_of(actual);
  ASSERT_EQ(want.size(), got.size()) << name << ": number of lines";
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (name == "SUMMARY.vlx" && is_clock_line(want[i])) {
      // 15 characters are the whole of " Starting date:". The shorter labels, such as " CPU-time:"
      // with 10, have the five characters after them compared too.
      EXPECT_EQ(want[i].substr(0, 15), got[i].substr(0, 15)) << name << " line " << i + 1;
      continue;
    }
    ASSERT_EQ(want[i], got[i]) << name << " line " << i + 1;
  }
  // The summary is left out because its clock lines make the two whole texts differ.
  if (name != "SUMMARY.vlx") {
    EXPECT_EQ(expected, actual) << name << ": line ends or final newline differ";
  }
}

// The name is both the fixture folder to copy and the start of the test's name, so it may hold
// only letters, digits and underscores, as GoogleTest requires.
struct GoldenCase {
  const char* name;
  bool plain_sampler;
  int threads;
};

// Test lists and failures name the case, not its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) {
  *os << c.name << (c.plain_sampler ? ", plain sampler" : ", fast sampler") << ", threads: " << c.threads;
}

class GoldenRun : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenRun, ReproducesEveryOutputFile) {
  const GoldenCase c = GetParam();
  ScratchDir scratch;
  copy_fixture(c.name);
  RunOptions options;
  options.plain_sampler = c.plain_sampler;
  options.threads = c.threads;
  const RunResult run = run_here("params.txt", options);
  ASSERT_TRUE(run.ok) << run.error;

  const fs::path expected = fixture_path(c.name, "expected");
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(expected)) {
    const std::string name = entry.path().filename().string();
    // screen.txt holds the expected screen output, which comes back in the RunResult; the other
    // names are read as files from the scratch folder.
    const std::string actual = name == "screen.txt" ? run.screen : read_file(name);
    expect_same_lines(name, read_file(entry.path()), actual);
    ++compared;
  }
  // Every file written is one that a correct run writes.
  for (const std::string& name : files_here())
    if (name.ends_with(".vlx")) {
      EXPECT_TRUE(fs::exists(expected / name)) << "unexpected file " << name;
    }
  // Guards against a pass with little or nothing compared: an expected folder with fewer than nine
  // files fails here.
  EXPECT_GT(compared, 8);
}

// The generated names must be unique within the suite. The thread count at the end keeps the two
// fast runs of basic apart, as basic_fast1 and basic_fast3.
INSTANTIATE_TEST_SUITE_P(Cases, GoldenRun,
                         ::testing::Values(GoldenCase{"basic", true, 1}, GoldenCase{"outflag0", true, 1},
                                           GoldenCase{"basic", false, 1}, GoldenCase{"basic", false, 3},
                                           GoldenCase{"outflag0", false, 2}),
                         [](const auto& info) {
                           return std::string(info.param.name) + (info.param.plain_sampler ? "_plain" : "_fast") +
                                  std::to_string(info.param.threads);
                         });

TEST(Run, TwoRunsWriteIdenticalFiles) {
  // Declared outside the loop because each pass has its own ScratchDir: the first pass stores its
  // texts here, and the second compares its files with them.
  std::string first_trace, first_contrast;
  for (int run = 0; run < 2; ++run) {
    ScratchDir scratch;
    copy_fixture("outflag0");
    ASSERT_TRUE(run_here("params.txt").ok);
    if (run == 0) {
      first_trace = read_file("VARIANCES.vlx");
      first_contrast = read_file("D_EFFECT02.vlx");
    } else {
      EXPECT_EQ(first_trace, read_file("VARIANCES.vlx"));
      EXPECT_EQ(first_contrast, read_file("D_EFFECT02.vlx"));
    }
  }
}

// A dry run (no iterations): an empty trace, no overall files, every contrast
// file with its headers and no probe, FDR count 0 at threshold t_1, a complete summary.
TEST(Run, DryRunWritesHeadersOnly) {
  ScratchDir scratch;
  copy_fixture("basic");
  std::string params = read_file("params.txt");
  // "100\n400" is 7 characters long, and rfind picks its last occurrence. If the fixture no longer
  // held it, replace would throw std::out_of_range instead of letting a full run pass for a dry
  // one.
  params.replace(params.rfind("100\n400"), 7, "0\n0");
  write_file("params.txt", params);
  const RunResult run = run_here("params.txt");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.screen.find("Iteration"), std::string::npos);
  EXPECT_EQ(read_file("VARIANCES.vlx"), "");
  EXPECT_FALSE(fs::exists("OVERALL_MEANS.vlx"));
  const std::string contrast = read_file("D_EFFECT02_01vs03.vlx");
  EXPECT_NE(contrast.find("   Number of selected probes:                        0\n"), std::string::npos);
  // 0.05/180 is 0.00027778, printed with six decimals as 0.000278.
  EXPECT_NE(contrast.find("   FDR threshold for posterior probability:   0.000278\n"),
            std::string::npos);  // 0.05/(200*0.9)
  EXPECT_NE(contrast.find("   Number of selected probes under FDR:              0\n"), std::string::npos);
  // Ending on the column labels proves that no probe row follows them.
  EXPECT_TRUE(contrast.ends_with("          PROBE     POST. MEAN    POST. PROB.          RATIO\n"));
  EXPECT_TRUE(read_file("SUMMARY.vlx").ends_with(" HAVE A NICE DAY!!!!!\n"));
  EXPECT_TRUE(run.screen.ends_with(" HAVE A NICE DAY!!!\n"));
}

}  // namespace
}  // namespace velix::testing
