// The numbers of probes and arrays are bounded by the memory of the run's
// tables alone: a run past 100 arrays or 50000 probes goes through, one whose
// tables cannot fit is refused before its data are read, with the need and
// the memory available.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/output_fields.h"
#include "core/result_columns.h"
#include "core/table_memory.h"
#include "input/input_files.h"
#include "tests/matrix_case.h"
#include "tests/small_case.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

// The sanitizers reserve far more address space than any limit these tests set.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

struct Shell {
  int status = -1;
  std::string err;
};

// Runs `command` here through the shell, standard error to err.txt.
Shell shell(const std::string& command) {
  const int status = std::system((command + " > out.txt 2> err.txt < /dev/null").c_str());
  Shell result;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.err = read_file("err.txt");
  return result;
}

// The small case with `probes` probes, each a copy of the case's first values.
SmallCase with_probes(int probes) {
  SmallCase c;
  c.params[5] = std::to_string(probes);
  c.a.resize(static_cast<std::size_t>(probes), c.a[0]);
  c.b.resize(static_cast<std::size_t>(probes), c.b[0]);
  return c;
}

TEST(TableMemory, TheNeedComputedFromTheCountsCoversTheTablesMade) {
  ScratchDir scratch;
  with_probes(3000).write();
  AnalysisState s;
  s.parameter_file_name = "params.txt";
  read_parameter_file(s);
  const int columns = count_result_columns(s);
  const std::uint64_t need = table_bytes(s, columns);
  read_model_file(s);
  read_data_files(s);
  allocate_tables(s, columns);
  const std::uint64_t made = allocated_table_bytes(s);
  EXPECT_GE(need, made);
  EXPECT_LE(need, made + made / 2) << "the need counts far more than the run makes";
}

TEST(TableMemory, ARunWhoseTablesExceedTheAddressSpaceLimitIsRefusedBeforeItsData) {
  if (sanitized) GTEST_SKIP() << "an address-space limit stops a sanitized program from starting";
  ScratchDir scratch;
  SmallCase c;
  c.params[5] = "10000000";  // the data files hold 3 probes: they must not be read
  c.write();
  const Shell run = shell("ulimit -v 400000; " + std::string(VELIX_BINARY) + " params.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      run.err.rfind("velix: params.txt, line 6: too large: 10000000 probes on 8 arrays: the run's tables need ", 0), 0u)
      << run.err;
  EXPECT_NE(run.err.find(" GB and the memory available is "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" MB (what the address-space limit (ulimit -v) leaves)\n"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_FALSE(fs::exists("SUMMARY.vlx"));
}

TEST(TableMemory, AMatrixWhoseValuesCannotFitIsRefusedAtItsFirstProbe) {
  if (sanitized) GTEST_SKIP() << "an address-space limit stops a sanitized program from starting";
  ScratchDir scratch;
  MatrixCase c;
  for (int a = 10; a <= 2000; ++a) {  // 2000 samples: 16384 probes of them take 250 MB, twice
    const std::string name = "N" + std::to_string(a);
    c.matrix[0].push_back(name);
    for (std::size_t r = 1; r < c.matrix.size(); ++r) c.matrix[r].push_back("7.5");
    c.sheet.push_back({name, "ctl", "b1", "1"});
  }
  c.write();
  const Shell run = shell("ulimit -v 200000; " + std::string(VELIX_BINARY) +
                          " run --expr expr.tsv --samples sheet.tsv --effect treatment --out results");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind(
                "velix: expr.tsv, line 2: too large: 16384 probes on 2000 samples: the run's tables need 500.00 MB", 0),
            0u)
      << run.err;
  EXPECT_FALSE(fs::exists("results"));
}

// `velix run` on the matrix case widened past the old capacities.
struct WideRun {
  const char* title;
  int samples;  // in all, on the sheet and in the matrix
  int probes;   // in the matrix, each a copy of its first probe past the 30
  std::string summary_line;
};

TEST(Capacities, RunsPastOneHundredArraysAndFiftyThousandProbesGoThrough) {
  const WideRun runs[] = {
      {"101 samples", 101, 30, " Data file 01:    101 arrays"},
      {"50002 probes", 9, 50002, " Number of probes:     50001"},  // one of the 30 has NA
  };
  for (const WideRun& wide : runs) {
    SCOPED_TRACE(wide.title);
    ScratchDir scratch;
    MatrixCase c;
    for (int a = 10; a <= wide.samples; ++a) {
      const std::string name = "N" + std::to_string(a);
      c.matrix[0].push_back(name);
      for (std::size_t r = 1; r < c.matrix.size(); ++r) c.matrix[r].push_back(std::to_string(7.0 + (r * a) % 5 * 0.1));
      c.sheet.push_back({name, a % 2 ? "ctl" : "low", a % 3 ? "b1" : "b2", std::to_string(a % 4)});
    }
    const std::vector<std::string> row = c.matrix[1];
    for (int p = 31; p <= wide.probes; ++p) {
      c.matrix.push_back(row);
      c.matrix.back()[0] = "extra_" + std::to_string(p);
    }
    c.write();
    const Shell run = shell(std::string(VELIX_BINARY) +
                            " run --expr expr.tsv --samples sheet.tsv --effect treatment --effect batch"
                            " --burn-in 0 --sampling 2 --out results");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string summary = read_file("results/SUMMARY.vlx");
    EXPECT_NE(summary.find(wide.summary_line + "\n"), std::string::npos) << summary;
  }
}

TEST(Capacities, ACountWiderThanItsFieldWidensTheFieldAlone) {
  const struct {
    long long value;
    int width;
    const char* text;
  } counts[] = {{7, 3, "  7"}, {100, 3, "100"}, {1000, 3, "1000"}, {123456, 3, "123456"}, {0, 1, "0"}};
  for (const auto& c : counts) {
    std::string out = "|";
    put_count(out, c.value, c.width);
    EXPECT_EQ(out, std::string("|") + c.text) << c.value;
  }
}

}  // namespace
}  // namespace velix::testing
