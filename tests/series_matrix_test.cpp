// A series matrix as the public expression archive serves it, .txt or
// .txt.gz: `velix run --expr` reads the table between its markers, `velix
// sheet` makes the sample sheet from its !Sample_ lines, and the two take a
// download to a run. Level lists that leave samples out, and sheets whose
// sample names are another column.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "core/velix_error.h"
#include "matrix/expression_matrix.h"
#include "matrix/sample_selection.h"
#include "matrix/sample_sheet.h"
#include "matrix/series_sheet.h"
#include "tests/matrix_case.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

std::string series_fixture(const std::string& name) { return fixture_path("series", name).string(); }

// Holds one finished command: its exit status and everything it wrote to the two output streams.
// The texts are copies, so they stay valid after the next command overwrites the files they came
// from.
struct Ran {
  int status;
  std::string out, err;
};

Ran velix(const std::string& arguments) {
  const std::string command = std::string(VELIX_BINARY) + " " + arguments + " > out.txt 2> err.txt < /dev/null";
  const int status = std::system(command.c_str());
  // A status of -1 means that the shell itself did not exit normally, which no expected status
  // below can match.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file("out.txt"), read_file("err.txt")};
}

// Serves both as the input sheet of the matrix test and as the exact text that `velix sheet` must
// write. Its one NA is the age of GSM9003; disease_state has three normal and three tumour
// samples, the counts checked further down.
const char* const fixture_sheet =
    "sample\ttitle\tsource\ttissue\tdisease_state\tage_years\n"
    "GSM9001\tliver tumour 1\tliver biopsy\tliver\ttumour\t34\n"
    "GSM9002\tliver normal 1\tliver biopsy\tliver\tnormal\t51\n"
    "GSM9003\tliver tumour 2\tliver biopsy\tliver\ttumour\tNA\n"
    "GSM9004\tlung normal 1\tlung biopsy\tlung\tnormal\t47\n"
    "GSM9005\tlung tumour 1\tlung biopsy\tlung\ttumour\t62\n"
    "GSM9006\tlung normal 2\tlung biopsy\tlung\tnormal\t29\n";

TEST(SeriesMatrix, TheTableBetweenItsMarkersIsTheMatrixPlainOrCompressed) {
  ScratchDir scratch;
  write_file("sheet.tsv", fixture_sheet);
  const SampleSheet sheet = read_sample_sheet("sheet.tsv");
  for (const char* name : {"GSE9000_series_matrix.txt", "GSE9000_series_matrix.txt.gz"}) {
    SCOPED_TRACE(name);
    const ExpressionMatrix m = read_expression_matrix(series_fixture(name), sheet, false);
    // The count of probes read includes the excluded one: 20 read are 19 kept and 1 excluded.
    EXPECT_EQ(m.probes_read, 20);
    EXPECT_EQ(m.n_arrays(), 6);
    EXPECT_EQ(m.array_samples.front(), "GSM9001");
    ASSERT_EQ(m.n_probes(), 19);  // "null" on one probe
    EXPECT_EQ(m.probe_ids[0], "1001_at");
    EXPECT_EQ(m.probe_ids[2], "1003_s_at");
    EXPECT_DOUBLE_EQ(m.value(0, 0), 6.0825);
    // A probe with a missing value is dropped whole, not only for the sample concerned, and the
    // reason names that sample.
    ASSERT_EQ(m.excluded.size(), 1u);
    EXPECT_EQ(m.excluded[0].id, "1007_at");
    EXPECT_EQ(m.excluded[0].reason, "missing value for sample GSM9003");
  }
}

TEST(SeriesMatrix, ItsSampleLinesMakeTheSheet) {
  EXPECT_EQ(sheet_text(read_series_sheet(series_fixture("GSE9000_series_matrix.txt.gz"))), fixture_sheet);

  // A run of characters other than letters and digits becomes one underscore, and none is left at
  // either end: "Age (years)" gives age_years, not age__years_. A key with nothing usable, such as
  // "%", still needs a name and gets x.
  for (const auto& [key, name] : std::vector<std::pair<const char*, const char*>>{{"disease state", "disease_state"},
                                                                                  {"Age (years)", "age_years"},
                                                                                  {"cell-type", "cell_type"},
                                                                                  {"  ER+ ", "er"},
                                                                                  {"%", "x"}})
    EXPECT_EQ(column_name(key), name) << key;

  ScratchDir scratch;
  // Keys that move between lines where a sample lacks one, keys in two
  // cases, a cell without a key, keys that take a taken name, and a line
  // that ends in a tab.
  write_file("s.txt",
             "!Series_title\t\"x\"\n"
             "!Sample_geo_accession\t\"GSM1\"\t\"GSM2\"\t\"GSM3\"\t\n"
             "!Sample_characteristics_ch1\t\"strain: B6\"\t\"Sex: male\"\t\"strain: B6\"\n"
             "!Sample_characteristics_ch1\t\"sex: female\"\t\"\"\t\"sex: male\"\n"
             "!Sample_characteristics_ch1\t\"Mean: 3\"\t\"knockout\"\t\"title: x\"\n"
             "!series_matrix_table_begin\n\"ID_REF\"\t\"GSM1\"\t\"GSM2\"\t\"GSM3\"\n!series_matrix_table_end\n");
  // Cells are matched by their key, not by their line: GSM2 has its sex on the first
  // characteristics line and the others on the second. "Sex" and "sex" share one column,
  // "knockout" has no key and goes under characteristics, and "Mean" becomes mean_2 although no
  // other column here is called mean.
  EXPECT_EQ(sheet_text(read_series_sheet("s.txt")),
            "sample\tstrain\tsex\tmean_2\tcharacteristics\ttitle\n"
            "GSM1\tB6\tfemale\t3\tNA\tNA\n"
            "GSM2\tNA\tmale\tNA\tknockout\tNA\n"
            "GSM3\tB6\tmale\tNA\tNA\tx\n");

  // The first two texts lack the accession line altogether, so their message gives no line number;
  // the last two break a rule on a known line. The accession line fixes the number of samples, and
  // a line with another number of cells is refused, not padded.
  for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
           {"!Series_title\t\"x\"\n",
            "s.txt: invalid input: the file has no !Sample_geo_accession line: it is not a series matrix as the "
            "archive serves it"},
           {"ID\tS1\np1\t5\n",
            "s.txt: invalid input: the file has no !Sample_geo_accession line: it is not a series matrix as the "
            "archive serves it"},
           {"!Sample_geo_accession\t\"GSM1\"\t\"GSM2\"\n!Sample_title\t\"a\"\n",
            "s.txt, line 2: invalid input: the line holds 1 sample cells; !Sample_geo_accession holds 2"},
           {"!Sample_geo_accession\t\"GSM1\"\t\"GSM1\"\n",
            "s.txt, line 1: invalid input: sample 2: the accession \"GSM1\" comes twice"}}) {
    write_file("s.txt", text);
    EXPECT_EQ(error_of([] { read_series_sheet("s.txt"); }), message) << text;
  }
}

TEST(SeriesMatrix, TwoCommandsTakeADownloadToARun) {
  ScratchDir scratch;
  const std::string series = series_fixture("GSE9000_series_matrix.txt.gz");
  const Ran sheet = velix("sheet " + series + " -o samples.tsv");
  ASSERT_EQ(sheet.status, 0) << sheet.err;
  EXPECT_EQ(read_file("samples.tsv"), fixture_sheet);
  // The blanks are part of the match: the screen lines the columns up.
  EXPECT_NE(sheet.out.find("  disease_state        2 levels: normal 3, tumour 3\n"), std::string::npos) << sheet.out;
  EXPECT_NE(sheet.out.find("next: velix run --expr " + series + " --samples samples.tsv --effect tissue\n"),
            std::string::npos)
      << sheet.out;
  // The finished sheet stands under its own name only, with no partial file left beside it.
  EXPECT_FALSE(fs::exists("samples.tsv.partial"));

  // The sheet a user may have edited is kept unless told.
  const Ran again = velix("sheet " + series + " -o samples.tsv");
  EXPECT_EQ(again.status, 1);
  // Without --force an existing file is an error with status 1, and the message says how to go on.
  EXPECT_EQ(again.err, "velix: samples.tsv: cannot write: the file exists; add --force to replace it\n");
  EXPECT_EQ(velix("sheet " + series + " -o samples.tsv --force").status, 0);
  const Ran to_output = velix("sheet " + series);
  EXPECT_EQ(to_output.status, 0);
  // Without -o the sheet goes to standard output with nothing added, so the output can be compared
  // byte for byte and redirected into a file.
  EXPECT_EQ(to_output.out, fixture_sheet);
  // A command line without its series file ends with status 2, apart from the 1 of a file that
  // cannot be written.
  EXPECT_EQ(velix("sheet").status, 2);

  const Ran run = velix("run --expr " + series +
                        " --samples samples.tsv --effect disease_state --effect tissue --burn-in 5 --sampling 10");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("velix run: read 20 probes from " + series + "; the sheet's 6 samples are the arrays"),
            std::string::npos)
      << run.out;
  // The line break before the id ties the match to the start of a row.
  EXPECT_NE(read_file("velix-results/tables/disease_state_normal_vs_tumour.tsv").find("\n1001_at\t"),
            std::string::npos);
}

TEST(SampleSelection, ALevelListLeavesOutTheSamplesOfOtherLevelsAndSaysHowMany) {
  ScratchDir scratch;
  MatrixCase c;
  c.sheet[5][1] = "NA";    // M4
  c.sheet[2][1] = "Ctl ";  // M1, trimmed to "Ctl" as the sheet is read
  c.write();
  RunRequest request;
  // An empty level list, as for batch, keeps every level, so treatment alone decides who stays.
  request.effects = {{"treatment", {"ctl", "high"}}, {"batch", {}}};
  std::vector<std::string> said;
  const SampleSheet kept = select_samples(read_sample_sheet("sheet.tsv"), request, said);
  EXPECT_EQ(kept.samples, (std::vector<std::string>{"M3", "M6", "M9", "M7"}));
  EXPECT_EQ(kept.left_out, (std::vector<std::string>{"M1", "M2", "M4", "M5", "M8"}));
  // The counts add up to the five left out: M1 with "Ctl", three with "low", and M4 without a
  // value. Levels are compared exactly, so "Ctl" is not taken for "ctl"; the note points out the
  // near miss.
  EXPECT_EQ(said, (std::vector<std::string>{"--effect treatment=ctl,high leaves out 5 samples of the sheet (Ctl 1, low "
                                            "3, missing 1); \"Ctl\" differs from the listed \"ctl\" only by case or "
                                            "blanks"}));
  // The samples left out are not counted as matrix columns the sheet does not list.
  const ExpressionMatrix m = read_expression_matrix("expr.tsv", kept, false);
  EXPECT_EQ(m.n_arrays(), 4);
  // The matrix still has columns for the five samples left out. Only the kept sheet's left_out
  // list tells them apart from a column the sheet never named.
  EXPECT_EQ(m.unlisted_columns, 1);  // "spare"

  const Ran run = velix("run --expr expr.tsv --samples sheet.tsv --effect treatment=ctl,high --effect batch --check");
  EXPECT_EQ(run.status, 0) << run.err;
  // rfind with position 0 can match only at the start, so these three lines must open the output,
  // in this order.
  EXPECT_EQ(
      run.out.rfind("velix run: --effect treatment=ctl,high leaves out 5 samples of the sheet (Ctl 1, low 3, "
                    "missing 1); \"Ctl\" differs from the listed \"ctl\" only by case or blanks\n"
                    "velix run: read 30 probes from expr.tsv; the sheet's 4 samples are the arrays of the analysis\n"
                    "velix run: 1 sample of the matrix that the sheet does not list is left out\n",
                    0),
      0u)
      << run.out;
}

TEST(SampleSelection, TheSampleNamesMayBeAnyColumnOfTheSheet) {
  ScratchDir scratch;
  MatrixCase c;
  // The header row is swapped along with the samples, so each name stays with its column.
  for (auto& row : c.sheet) std::swap(row[0], row[1]);  // treatment first, then the names
  c.write();
  const SampleSheet sheet = read_sample_sheet("sheet.tsv", "sample");
  EXPECT_EQ(sheet.sample_column, 1);
  EXPECT_EQ(sheet.samples.front(), "M3");
  EXPECT_EQ(sheet.column("treatment"), 0);
  // The column that holds the names is not offered as a data column, so asking for it gives -1
  // while treatment is found at 0.
  EXPECT_EQ(sheet.column("sample"), -1);
  const Ran run = velix("run --expr expr.tsv --samples sheet.tsv --sample-column sample --effect treatment --check");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("the model: mean; treatment (ctl, high, low); 1 residual group"), std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace velix::testing
