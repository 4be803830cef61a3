// The expression matrix and the sample sheet as `velix run` reads them: the
// forms spreadsheets and R write, the samples the sheet selects, the probes
// left out, and the design built from the sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "matrix/experiment_design.h"
#include "matrix/expression_matrix.h"
#include "matrix/sample_sheet.h"
#include "tests/matrix_case.h"

namespace velix::testing {
namespace {

// The sheet is read first because the matrix reader needs it to choose the columns. The default
// sheet name is the one that MatrixCase::write uses, so a test calls write() before this.
ExpressionMatrix read_case(const std::string& matrix_file, const std::string& sheet_file = "sheet.tsv",
                           bool take_log2 = false) {
  return read_expression_matrix(matrix_file, read_sample_sheet(sheet_file), take_log2);
}

// The search goes on behind the inserted text, so `to` may contain `from`: turning "\n" into
// "\r\n" in "a\nb" moves on to the "b" and does not find the new line feed again. `from` must not
// be empty, since an empty text is found at every position.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// Writes the matrix as R's write.csv does: every text quoted, numbers bare.
std::string as_csv(const MatrixCase& c) {
  std::string text;
  for (std::size_t r = 0; r < c.matrix.size(); ++r) {
    for (std::size_t k = 0; k < c.matrix[r].size(); ++k) {
      const std::string& cell = c.matrix[r][k];
      // The NA is quoted although it stands among numbers, so the reader has to take a quoted "NA"
      // as a missing value too. No cell of MatrixCase holds a quote, so none needs doubling here.
      const bool is_text = r == 0 || k == 0 || cell == "NA";
      text += (k ? "," : "") + (is_text ? "\"" + cell + "\"" : cell);
    }
    text += "\n";
  }
  return text;
}

// One way of writing the same cells. The file to read is named apart from the writing because gzip
// leaves its result under another name.
struct Form {
  const char* title;
  std::function<void(const MatrixCase&)> write;  // writes "m" (or "m.gz")
  const char* file;
};

// The plain forms share the name "m", which has no extension, so nothing in the name tells tabs
// from commas. Each write replaces the "m" of the form before.
const Form forms[] = {
    {"tab-separated", [](const MatrixCase& c) { write_file("m", MatrixCase::joined(c.matrix)); }, "m"},
    {"R's write.csv", [](const MatrixCase& c) { write_file("m", as_csv(c)); }, "m"},
    {"CRLF line ends and a byte-order mark",
     [](const MatrixCase& c) {
       // The last column name is M9; a carriage return left on it would keep it from matching the
       // sheet's M9.
       write_file("m", "\xEF\xBB\xBF" + replaced(MatrixCase::joined(c.matrix), "\n", "\r\n"));
     },
     "m"},
    {"blank lines and blanks around values",
     [](const MatrixCase& c) { write_file("m", "\n" + replaced(MatrixCase::joined(c.matrix), "\t", " \t ") + "\n\n"); },
     "m"},
    {"gzip-compressed",
     [](const MatrixCase& c) {
       write_file("m", MatrixCase::joined(c.matrix));
       // gzip replaces "m" by "m.gz", and -f lets it overwrite an older one. A failed ASSERT
       // leaves only this lambda, which must therefore return void; the test itself goes on to the
       // reading.
       ASSERT_EQ(std::system("gzip -f m"), 0);
     },
     "m.gz"},
};

TEST(MatrixReading, EveryFormGivesTheSameMatrix) {
  ScratchDir scratch;
  MatrixCase c;
  c.write();
  const ExpressionMatrix plain = read_case("expr.tsv");
  // 30 probes less probe_5_at, whose cell for M2 is NA. The tab-separated reading serves as the
  // reference for the forms below.
  ASSERT_EQ(plain.n_probes(), 29);
  for (const Form& form : forms) {
    SCOPED_TRACE(form.title);
    form.write(c);
    const ExpressionMatrix m = read_case(form.file);
    EXPECT_EQ(m.array_samples, plain.array_samples);
    EXPECT_EQ(m.probe_ids, plain.probe_ids);
    EXPECT_EQ(m.values, plain.values);
    ASSERT_EQ(m.excluded.size(), 1u);
    EXPECT_EQ(m.excluded[0].id, "probe_5_at");
  }
}

TEST(MatrixReading, TheSheetSelectsTheSamplesInTheMatrixOrder) {
  ScratchDir scratch;
  MatrixCase c;
  c.matrix[7][4] = "null";  // a missing value of the spare column does not count
  c.write();
  const ExpressionMatrix m = read_case("expr.tsv");
  EXPECT_EQ(m.array_samples, (std::vector<std::string>{"M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8", "M9"}));
  // Entry i is the sheet row, from 0 and without the header, of array i: M1 stands second in the
  // sheet and gives 1, M3 stands first and gives 0.
  EXPECT_EQ(m.sheet_rows, (std::vector<int>{1, 2, 0, 4, 5, 3, 7, 8, 6}));
  EXPECT_EQ(m.unlisted_columns, 1);
  EXPECT_EQ(m.probes_read, 30);
  ASSERT_EQ(m.excluded.size(), 1u);
  EXPECT_EQ(m.excluded[0].reason, "missing value for sample M2");
  // Probe 6 (the first after the excluded one) is kept, without the spare column.
  EXPECT_EQ(m.probe_ids[4], "probe_6_at");
  // Array 3 is M4, which sits in cell 5 of the row: the ID and the spare column before it shift it
  // by two.
  EXPECT_EQ(m.value(4, 3), std::stod(c.matrix[6][5]));
}

TEST(MatrixReading, EverySpellingOfMissingLeavesTheProbeOut) {
  ScratchDir scratch;
  MatrixCase c;
  const char* spellings[] = {"", "NaN", "nan", "NULL", "na"};
  const int columns[] = {1, 2, 3, 5, 6};  // not the spare column, 4
  // Row 10 + i is probe 10 + i, because row 0 is the header. Each spelling gets a probe of its
  // own, so one that went unrecognised would change the counts below.
  for (int i = 0; i < 5; ++i) c.matrix[10 + i][columns[i]] = spellings[i];
  c.write();
  const ExpressionMatrix m = read_case("expr.tsv");
  EXPECT_EQ(m.n_probes(), 24);
  ASSERT_EQ(m.excluded.size(), 6u);
  // Exclusions keep the order of the file: probe 5 with its NA comes first, then 10, 11 and 12.
  EXPECT_EQ(m.excluded[3].id, "probe_12_at");
}

TEST(MatrixReading, Log2TakesTheLogAndLeavesOutValuesOfZeroOrBelow) {
  ScratchDir scratch;
  MatrixCase c;
  // Raising 2 to each value makes the logs land near the original numbers. The NA is passed over
  // because std::stod would throw on it.
  for (std::size_t r = 1; r < c.matrix.size(); ++r)
    for (std::size_t k = 1; k < c.matrix[r].size(); ++k)
      if (c.matrix[r][k] != "NA") c.matrix[r][k] = std::to_string(std::exp2(std::stod(c.matrix[r][k])));
  c.matrix[3][9] = "0";
  c.matrix[4][10] = "-3.5";
  c.write();
  const ExpressionMatrix m = read_case("expr.tsv", "sheet.tsv", true);
  // Probes 3 and 4 for their values, and probe 5 for its NA. The reasons quote the cell as
  // written, before any log.
  ASSERT_EQ(m.excluded.size(), 3u);
  EXPECT_EQ(m.excluded[0].reason, "value 0 for sample M8 is 0 or below and has no log2");
  EXPECT_EQ(m.excluded[1].reason, "value -3.5 for sample M9 is 0 or below and has no log2");
  EXPECT_EQ(m.probe_ids[0], "probe_1_at");
  // The expected value comes from the cell's text, since std::to_string rounded the power to six
  // decimals.
  EXPECT_EQ(m.value(0, 0), std::log2(std::stod(c.matrix[1][1])));
}

TEST(MatrixReading, QuotedFieldsHoldSeparatorsQuotesAndLineEnds) {
  ScratchDir scratch;
  MatrixCase c;
  c.write();
  write_file("sheet.csv",
             "\"sample\",\"treatment\",\"note\"\n"
             "\"M1\",\"ctl\",\"says \"\"fine\"\", then, more\"\n"
             "M2,\"low\",\"two\nlines\"\n"
             "M3,high,plain\n");
  const SampleSheet sheet = read_sample_sheet("sheet.csv");
  ASSERT_EQ(sheet.samples, (std::vector<std::string>{"M1", "M2", "M3"}));
  EXPECT_EQ(sheet.cells[0][2], "says \"fine\", then, more");
  EXPECT_EQ(sheet.cells[1][2], "two\nlines");
  EXPECT_EQ(sheet.lines, (std::vector<int>{2, 3, 5}));
  EXPECT_EQ(read_expression_matrix("expr.tsv", sheet, false).n_arrays(), 3);
}

// The rows are read in batches on several threads: the matrix is the same,
// value for value, with any number of them, and so is the first fault in the
// file when later rows have faults too.
TEST(MatrixReading, AnyNumberOfThreadsReadsTheSameMatrixAndStopsAtTheSameFault) {
  ScratchDir scratch;
  MatrixCase c;
  c.write();
  std::vector<std::vector<std::string>> rows = {c.matrix[0]};
  for (int copy = 0; copy < 1500; ++copy)  // 45000 rows: three batches
    for (std::size_t r = 1; r < c.matrix.size(); ++r) {
      rows.push_back(c.matrix[r]);
      // The row count makes each id unique, as a repeated id is a fault. Some ids hold quotes
      // inside an unquoted field, while row 100 below has a field quoted as a whole.
      rows.back()[0] = "p" + std::to_string(rows.size()) + (copy % 7 == 0 ? " \"x\"" : "");
    }
  rows[100][0] = "\"quoted \"\"id\"\"\"";
  rows[20000][3] = "nan";
  write_file("big.tsv", MatrixCase::joined(rows));
  const SampleSheet sheet = read_sample_sheet("sheet.tsv");
  const ExpressionMatrix one = read_expression_matrix("big.tsv", sheet, false, 1);
  // Rows left out count as read: the 1500 copies of probe 5 and the "nan" of row 20000 are among
  // the 45000.
  ASSERT_EQ(one.probes_read, 45000);
  EXPECT_NE(std::find(one.probe_ids.begin(), one.probe_ids.end(), "quoted \"id\""), one.probe_ids.end());
  for (int threads : {2, 5}) {
    const ExpressionMatrix many = read_expression_matrix("big.tsv", sheet, false, threads);
    EXPECT_EQ(many.probe_ids, one.probe_ids);
    EXPECT_EQ(many.values, one.values);
    ASSERT_EQ(many.excluded.size(), one.excluded.size());
    for (std::size_t i = 0; i < one.excluded.size(); ++i) {
      EXPECT_EQ(many.excluded[i].id, one.excluded[i].id);
      EXPECT_EQ(many.excluded[i].reason, one.excluded[i].reason);
    }
  }
  rows[30000][2] = "eight";
  rows[40000].pop_back();
  rows[44000][0] = rows[2][0];
  write_file("big.tsv", MatrixCase::joined(rows));
  const std::string first = error_of([&] { read_expression_matrix("big.tsv", sheet, false, 1); });
  EXPECT_EQ(first, "big.tsv, line 30001: invalid input: column 3 (sample \"M2\"): \"eight\" is not a number");
  EXPECT_EQ(error_of([&] { read_expression_matrix("big.tsv", sheet, false, 4); }), first);
  // A fault of the rows' framing (a quote never closed, on the last line)
  // comes after the faults of the rows before it in its batch.
  rows = {rows[0], rows[1], rows[2], rows[3]};
  rows[2][2] = "eight";
  rows[3][0] = "\"never closed";
  write_file("small.tsv", MatrixCase::joined(rows));
  EXPECT_EQ(error_of([&] { read_expression_matrix("small.tsv", sheet, false, 4); }),
            "small.tsv, line 3: invalid input: column 3 (sample \"M2\"): \"eight\" is not a number");
  // With the bad number mended, the open quote is the first fault left, which shows that it was
  // held back and not lost.
  rows[2][2] = "8";
  write_file("small.tsv", MatrixCase::joined(rows));
  EXPECT_EQ(error_of([&] { read_expression_matrix("small.tsv", sheet, false, 4); }),
            "small.tsv, line 4: invalid input: a quoted field that starts on this line is never closed");
}

TEST(ExperimentDesign, LevelsInByteOrderOrAsGivenThenCovariatesAndGroups) {
  ScratchDir scratch;
  MatrixCase c;
  c.write();
  const SampleSheet sheet = read_sample_sheet("sheet.tsv");
  const ExpressionMatrix m = read_expression_matrix("expr.tsv", sheet, false);
  RunRequest request;
  // Treatment leaves its levels to the builder, which sorts them; batch gives its own order, the
  // reverse of the sorted one, so the two rules can be told apart.
  request.effects = {{"treatment", {}}, {"batch", {"b2", "b1"}}};
  request.covariates = {"dose"};
  request.groups = "batch";
  const ExperimentDesign d = build_design(request, sheet, m);
  ASSERT_EQ(d.discrete.size(), 3u);
  EXPECT_EQ(d.discrete[0].name, "mean");
  EXPECT_EQ(d.discrete[0].codes, std::vector<int>(9, 1));
  EXPECT_EQ(d.discrete[1].levels, (std::vector<std::string>{"ctl", "high", "low"}));
  // Codes count from 1 and follow the matrix order of the arrays, not the sheet's: M1 is ctl (1),
  // M2 low (3), M3 high (2).
  EXPECT_EQ(d.discrete[1].codes, (std::vector<int>{1, 3, 2, 1, 3, 2, 1, 3, 2}));
  EXPECT_EQ(d.discrete[2].levels, (std::vector<std::string>{"b2", "b1"}));
  EXPECT_EQ(d.discrete[2].codes, (std::vector<int>{2, 2, 2, 1, 1, 1, 2, 1, 1}));
  // Held priors scaled by 8 over the mean arrays per level (9 arrays in 3
  // and 2 levels), whatever the split; the probe mean's held wide.
  EXPECT_EQ(d.discrete[1].prior.scale, 8.0 * 3 / 9);
  // Batch splits the arrays 5 to 4, but the scale uses the mean of 4.5: 8 / 4.5 is about 1.78.
  EXPECT_EQ(d.discrete[2].prior.scale, 8.0 * 2 / 9);
  EXPECT_EQ(d.discrete[0].prior.scale, 100.0);
  EXPECT_EQ(d.discrete[0].prior.df, 1000.0 * m.n_probes());
  ASSERT_EQ(d.covariates.size(), 1u);
  EXPECT_EQ(d.covariates[0].values, (std::vector<double>{0.5, 1, 2, 0, 1.5, 2.5, 0.25, 1, 3}));
  EXPECT_FALSE(d.covariates_normal);
  // Groups sort their names for themselves and ignore the order given to the batch effect, so M1
  // in b1 has batch code 2 but group 1.
  EXPECT_EQ(d.group_names, (std::vector<std::string>{"b1", "b2"}));
  EXPECT_EQ(d.groups, (std::vector<int>{1, 1, 1, 2, 2, 2, 1, 2, 2}));

  // A prior named for a covariate gives every covariate a normal prior.
  request.priors = {{"dose", {0.2, 10.0}}, {"treatment", {0.3, 5.0}}};
  const ExperimentDesign given = build_design(request, sheet, m);
  EXPECT_TRUE(given.covariates_normal);
  EXPECT_EQ(given.covariates[0].prior.scale, 0.2);
  EXPECT_EQ(given.discrete[1].prior.df, 5.0);
  // Batch is not named in the priors, so it keeps the default for 2 levels and 9 arrays while
  // treatment takes the given one.
  EXPECT_EQ(given.discrete[2].prior.df, default_effect_prior(m.n_probes(), 2, m.n_arrays()).df);
}

}  // namespace
}  // namespace velix::testing
