// Chains run apart with `velix run --chain I --of K` and pooled by
// `velix combine`: the results of `velix run --chains K`, whatever the
// order of the folders, and a refusal naming the folder for anything that is
// not the chains of one analysis.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/matrix_case.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

std::string analysis_of(const std::string& expr, int seed = 21, int sampling = 40) {
  return "run --expr " + expr +
         " --samples sheet.tsv --effect treatment=ctl,low,high --covariate dose --groups batch --burn-in 10 "
         "--sampling " +
         std::to_string(sampling) + " --threads 2 --seed " + std::to_string(seed);
}
const std::string analysis = analysis_of("expr.tsv");

// `text` with every `name` replaced by FOLDER.
std::string folder_named(std::string text, const std::string& name) {
  for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), "FOLDER");
  return text;
}

// The report but the rows of the run's command line and clock, and the date
// in its header.
std::string report_without_clock(const fs::path& folder) {
  std::string page = folder_named(read_file(folder / "report.html"), folder.filename().string());
  for (const char* key : {"command", "started in", "started, ended", "CPU time"}) {
    const std::string row = std::string("<tr><th scope=\"row\">") + key + "</th>";
    const std::size_t at = page.find(row);
    if (at != std::string::npos) page.erase(at, page.find("</tr>", at) - at);
  }
  return std::regex_replace(page, std::regex("\\d\\d-[A-Z]{3}-\\d\\d \\d\\d:\\d\\d:\\d\\d"), "DATE");
}

// The run record but its command, folder and time.
std::string record_without_clock(const fs::path& file) {
  std::istringstream in(read_file(file));
  std::string kept;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("command\t", 0) != 0 && line.rfind("started\t", 0) != 0) kept += line + "\n";
  return kept;
}

void run_chains(const std::string& prefix, int of, const std::string& run = analysis) {
  for (int i = 1; i <= of; ++i)
    ASSERT_EQ(velix(run + " --chain " + std::to_string(i) + " --of " + std::to_string(of) + " --out " + prefix +
                    std::to_string(i)),
              0)
        << read_file("err.txt");
}

TEST(Combine, ChainsRunApartPoolIntoTheResultsOfSeveralChains) {
  ScratchDir scratch;
  MatrixCase().write();
  ASSERT_EQ(velix(analysis + " --chains 3 --out together"), 0) << read_file("err.txt");
  run_chains("chain", 3);
  ASSERT_EQ(velix("combine pooled chain3 chain1 chain2"), 0) << read_file("err.txt");

  std::vector<std::string> compared;
  for (const auto& entry : fs::recursive_directory_iterator("together")) {
    const fs::path relative = fs::relative(entry.path(), "together");
    // The list of the run's files with their digests, and SUMMARY.vlx's clock among them.
    if (!entry.is_regular_file() || relative == "velix-run.txt") continue;
    compared.push_back(relative.string());
    ASSERT_TRUE(fs::exists("pooled" / relative)) << relative;
    if (relative == "report.html") {
      EXPECT_EQ(report_without_clock("pooled"), report_without_clock("together"));
    } else if (relative == "input/run.txt") {
      EXPECT_EQ(record_without_clock("pooled" / relative), record_without_clock(entry.path()));
      EXPECT_NE(read_file("pooled" / relative).find("command\tvelix combine pooled chain3 chain1 chain2\n"),
                std::string::npos);
    } else if (relative == "diagnostics.txt") {
      EXPECT_EQ(folder_named(read_file("pooled/diagnostics.txt"), "pooled"),
                folder_named(read_file("together/diagnostics.txt"), "together"));
    } else {
      EXPECT_EQ(without_clock("pooled" / relative), without_clock(entry.path())) << relative;
    }
  }
  // The .vlx files, the three traces, every table and the input folder.
  EXPECT_GE(compared.size(), 20u);
  EXPECT_TRUE(fs::exists("pooled/VARIANCES_chain3.vlx"));
  EXPECT_TRUE(fs::exists("pooled/tables/probes.tsv"));
}

TEST(Combine, RefusesWhatIsNotTheChainsOfOneAnalysis) {
  ScratchDir scratch;
  MatrixCase().write();
  run_chains("c", 3);
  run_chains("seed", 3, analysis_of("expr.tsv", 22));
  run_chains("long", 3, analysis_of("expr.tsv", 21, 60));
  ASSERT_EQ(velix(analysis + " --chain 2 --of 4 --out four2"), 0) << read_file("err.txt");
  fs::create_directory("other");
  ASSERT_EQ(std::system("sed '2s/\\t[0-9.]*/\\t9.5/' expr.tsv > changed.tsv"), 0);
  ASSERT_EQ(velix(analysis_of("changed.tsv") + " --chain 3 --of 3 --out changed3"), 0) << read_file("err.txt");
  const struct {
    std::string folders, message;
  } refusals[] = {
      {"c1 c2", "velix combine: invalid input: chain 3 of 3 is missing: give the folder of every chain, 1 to 3"},
      {"c1 c2 c2 c3", "c2: invalid input: it holds chain 2, as c2 does"},
      {"c1 c2 seed3", "seed3: invalid input: its chains start from another seed (22) than c1"},
      {"c1 long2 c3",
       "long2: invalid input: its chain ran 10 burn-in and 60 sampling iterations, another length than c1"},
      {"c1 four2 c3", "four2: invalid input: its chain is one of 4 chains, other than c1"},
      {"c1 c2 changed3",
       "changed3: invalid input: its chain is not of the analysis of c1 (input/expression.txt differs)"},
      {"c1 c2 other", "other: invalid input: not the results folder of one chain of velix run --chain I --of K"},
  };
  for (const auto& refusal : refusals) {
    EXPECT_EQ(velix("combine pooled " + refusal.folders), 1) << refusal.folders;
    EXPECT_EQ(read_file("err.txt").rfind("velix: " + refusal.message, 0), 0u) << read_file("err.txt");
    EXPECT_FALSE(fs::exists("pooled")) << refusal.folders;
  }
}

}  // namespace
}  // namespace velix::testing
