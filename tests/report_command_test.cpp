// `velix report` as a user starts it, and the size of the page at 50000
// probes.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/report_checks.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

// The result goes to a shell, so redirections written inside the arguments take effect there.
std::string velix(const std::string& arguments) { return std::string(VELIX_BINARY) + " " + arguments; }

// Exit statuses are part of what is checked: 0 for a page or help, 1 when the folder holds no run,
// 2 for a wrong command line. Commands inherit the directory set here, so relative names and
// out.txt and err.txt follow each change of it.
TEST(ReportCommand, WritesThePageOrSaysInOneLineWhyNot) {
  ScratchDir scratch;
  fs::create_directory("run");
  fs::current_path("run");
  place_finished_run();
  fs::current_path("..");

  EXPECT_EQ(shell(velix("report run > out.txt 2> err.txt")), 0);
  EXPECT_TRUE(fs::exists("run/report.html"));
  EXPECT_EQ(read_file("err.txt"), "");

  fs::current_path("run");
  // The first command already wrote this page; unless it is removed, the check below would pass on
  // the old one.
  fs::remove("report.html");
  EXPECT_EQ(shell(velix("report > out.txt 2> err.txt")), 0) << "the working directory by default";
  EXPECT_TRUE(fs::exists("report.html"));
  fs::current_path("..");

  EXPECT_EQ(shell(velix("report nowhere > out.txt 2> err.txt")), 1);
  const std::string error = read_file("err.txt");
  EXPECT_EQ(error.rfind("velix: ", 0), 0u) << error;
  EXPECT_NE(error.find("nowhere/SUMMARY.vlx: cannot open: no such file, so nowhere holds no finished run"),
            std::string::npos)
      << error;
  // The first line feed being the last character means there is exactly one line, and that it is
  // ended.
  EXPECT_EQ(error.find('\n'), error.size() - 1) << "one line";

  EXPECT_EQ(shell(velix("report run run > out.txt 2> err.txt")), 2);
  EXPECT_EQ(shell(velix("report --bogus > out.txt 2> err.txt")), 2);
  EXPECT_EQ(shell(velix("report --help > out.txt 2> err.txt")), 0);
  EXPECT_NE(read_file("out.txt").find("usage: velix report [DIR]"), std::string::npos);
  EXPECT_EQ(shell(velix("--help > out.txt 2> err.txt")), 0);
  EXPECT_NE(read_file("out.txt").find("  report "), std::string::npos);
}

// Warnings are taken from the run's own error output and looked up word for word, without their
// prefix, as list items of the page.
TEST(ReportCommand, AClassicFolderShowsTheWarningsItsRunGave) {
  ScratchDir scratch;
  fs::copy(VELIX_EXAMPLES, ".", fs::copy_options::recursive);
  ASSERT_EQ(shell(velix("params.txt > screen.txt 2> run-err.txt")), 0);
  ASSERT_EQ(shell(velix("report . > out.txt")), 0);
  const std::string page = read_file("report.html");
  std::istringstream lines(read_file("run-err.txt"));
  int warnings = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::string prefix = "velix: warning: ";
    if (line.rfind(prefix, 0) != 0) continue;
    // What the result files show again; the design checks need the input files.
    if (line.find("VARIANCES.vlx") == std::string::npos && line.find("SUMMARY.vlx") == std::string::npos) continue;
    ++warnings;
    EXPECT_NE(page.find("<li>" + line.substr(prefix.size()) + "</li>"), std::string::npos) << line;
  }
  // Without this the loop could pass by finding no warning to look up.
  EXPECT_GT(warnings, 0) << "the example's short chain warns of its treatment variance";
}

// A simulated run at full capacity, with the given bounds.
void simulated_run(int probes, const std::string& bounds) {
  // Each step reads what the one before wrote, so the order is fixed. The ASSERT macros leave by a
  // plain return, which is why the function must return void.
  ASSERT_EQ(shell(std::string(VELIX_SIMULATOR) + " --out . --probes " + std::to_string(probes) +
                  " --levels 1,3 --covariates 1 --groups 2 --de-fraction 0.3 --de-size 2 --burn-in 20 --sampling 100 " +
                  bounds + " > sim.txt"),
            0);
  ASSERT_EQ(shell(velix("params.txt > screen.txt 2> run-err.txt")), 0);
  ASSERT_EQ(shell(velix("report . > out.txt")), 0);
}

TEST(ReportCommand, FiftyThousandProbesAllListedStayUnderFiveMegabytes) {
  ScratchDir scratch;
  simulated_run(50000, "--upper-bound 0.5 --ratio-bound 1.0");  // every probe listed in every contrast
  EXPECT_LT(fs::file_size("report.html"), 5'000'000u);
  const SvgCheck check = check_svgs("report.html");
  ASSERT_TRUE(check.ok) << check.error;
  // The pointer leads into the plots held by the check, so the check has to outlive it.
  const SvgMarks* volcano = check.find("volcano plot of EFFECT02: 1 vs. 2");
  ASSERT_NE(volcano, nullptr);
  // Listed marks come in two kinds, under FDR or not; their sum must be the count in the contrast
  // file, a source separate from the page.
  EXPECT_EQ(volcano->listed_fdr + volcano->listed, header_count("D_EFFECT02_01vs02.vlx", "Number of selected probes:"));
}

// With no bounds passed, many probes stay unlisted. They must appear as density cells and not as
// single background marks, while listed and FDR probes keep marks of their own.
TEST(ReportCommand, ManyUnlistedProbesBecomeADensityLayer) {
  ScratchDir scratch;
  simulated_run(20000, "");
  const SvgCheck check = check_svgs("report.html");
  ASSERT_TRUE(check.ok) << check.error;
  const SvgMarks* volcano = check.find("volcano plot of EFFECT02: 1 vs. 2");
  ASSERT_NE(volcano, nullptr);
  EXPECT_EQ(volcano->listed_fdr + volcano->listed, header_count("D_EFFECT02_01vs02.vlx", "Number of selected probes:"));
  // A probe both listed and under FDR is counted only in listed_fdr, so that number enters this
  // sum and the one above.
  EXPECT_EQ(volcano->listed_fdr + volcano->fdr,
            header_count("D_EFFECT02_01vs02.vlx", "Number of selected probes under FDR:"));
  EXPECT_EQ(volcano->background, 0);
  EXPECT_GT(volcano->cells, 0);
  const SvgMarks* ma = check.find("difference against mean expression, EFFECT02: 1 vs. 2");
  ASSERT_NE(ma, nullptr);
  // Both plots draw the same contrast, so they must mark equally many listed probes.
  EXPECT_EQ(ma->listed_fdr + ma->listed, volcano->listed_fdr + volcano->listed);
  EXPECT_EQ(ma->background, 0);
  EXPECT_GT(ma->cells, 100);
}

}  // namespace
}  // namespace velix::testing
