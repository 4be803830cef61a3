// Every matrix, sheet or model that `velix run` cannot take stops it with one
// message naming the file, the line and the column, exit status 1, and
// nothing made in the results folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "core/quoted_text.h"
#include "tests/matrix_case.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

// The files of the case unless `arguments` names others.
std::string files(const std::string& arguments) {
  // The two options are added apart, so a case can replace one file and keep the other: for
  // "--samples nosuch.tsv --effect batch" the result is "--expr expr.tsv ". The result is empty or
  // ends in a space, because the caller appends the arguments straight after it.
  std::string named;
  // The space in the searched text makes it match the whole option followed by its value, not a
  // longer option that begins with the same letters.
  if (arguments.find("--expr ") == std::string::npos) named += "--expr expr.tsv ";
  if (arguments.find("--samples ") == std::string::npos) named += "--samples sheet.tsv ";
  return named;
}
// The names are columns of the case's sheet. This string must stay above `cases`: that table joins
// it into its arguments while globals are initialised, and within one source file this happens in
// order of definition.
const std::string model = "--effect treatment --effect batch --covariate dose";

// One row of the table below: how to spoil a good case, how to call the program on it, and what it
// must answer. The test writes expr.tsv and sheet.tsv after `change` has run, so an edit of the
// tables in memory is enough; a file of another name has to be written by `change` itself.
struct BadRun {
  const char* title;
  std::function<void(MatrixCase&)> change;
  // A case that only adds an option must spell out the usual model too, as in `model + "
  // --nuisance lab"`, since text given here replaces the model and is not added to it.
  std::string arguments;  // the model (and other files); the usual model when empty
  // Looked for anywhere in the output, so it may begin or stop in the middle of the message. Where
  // the end matters it includes the line break, as in the case of twelve missing names.
  std::string message;    // a part of the one line on standard error
};

// `cell` gets the row's index in the sheet, counted from 1 because row 0 is the header; index r is
// line r + 1 of the written file. Rows pushed after this call would lack the new cell, so samples
// must be added first.
void add_sheet_column(MatrixCase& c, const std::string& name, const std::function<std::string(std::size_t)>& cell) {
  c.sheet[0].push_back(name);
  for (std::size_t r = 1; r < c.sheet.size(); ++r) c.sheet[r].push_back(cell(r));
}

// `n` samples in all, each on the sheet, with a column "part" that splits
// them into `parts` levels.
void samples_in_parts(MatrixCase& c, int n, int parts) {
  // The case's sheet lists nine samples, so numbering from 10 makes `n` the total: n = 13 adds N10
  // to N13. An `n` of 9 or less adds none.
  for (int a = 10; a <= n; ++a) {
    const std::string name = "N" + std::to_string(a);
    c.matrix[0].push_back(name);
    // The values run from 7.0 to 7.4, in the range of log2 data, so the check for raw intensities
    // does not answer first. Example: r = 3 and a = 11 give 33 % 5 = 3, so 7.3. The remainder is
    // taken in whole numbers before the factor 0.1 applies.
    for (std::size_t r = 1; r < c.matrix.size(); ++r) c.matrix[r].push_back(std::to_string(7.0 + (r * a) % 5 * 0.1));
    // Four cells, for sample, treatment, batch and dose. The dose is the sample's number, so the
    // added samples all differ in it; this is what gives the case of dose as an effect its many
    // levels.
    c.sheet.push_back({name, a % 2 ? "ctl" : "low", "b1", std::to_string(a)});
  }
  // Runs last so that old and new samples all get a cell. With 13 samples in 13 parts, rows 1 to
  // 12 get p1 to p12 and row 13 gets p0, one sample per level.
  add_sheet_column(c, "part", [parts](std::size_t r) { return "p" + std::to_string(r % parts); });
}

// Skips the header row and the probe IDs, and leaves NA as it is, because std::stod throws on text
// that does not start with a number. Results are written with six decimals. A factor of 40 turns
// 7.0 into 280, above the 100 at which values count as unlogged.
void scale_values(MatrixCase& c, double factor) {
  for (std::size_t r = 1; r < c.matrix.size(); ++r)
    for (std::size_t k = 1; k < c.matrix[r].size(); ++k)
      if (c.matrix[r][k] != "NA") c.matrix[r][k] = std::to_string(std::stod(c.matrix[r][k]) * factor);
}

// The matrix gzip-compressed as expr.tsv.gz, cut to the first `kept(size)` bytes.
void gzip_cut_short(const MatrixCase& c, const std::function<std::uintmax_t(std::uintmax_t)>& kept) {
  // The matrix gets a file of its own here, since the test writes the changed expr.tsv only after
  // `change` returns.
  write_file("whole.tsv", MatrixCase::joined(c.matrix));
  // With -n gzip stores no file name or time, so the size that `kept` works from depends on the
  // data alone. A failed ASSERT leaves this helper only; the test then goes on to run the program.
  ASSERT_EQ(std::system("gzip -n -c whole.tsv > expr.tsv.gz"), 0);
  // Returning the size unchanged keeps the file whole, which the case of an overlong compressed
  // row uses.
  fs::resize_file("expr.tsv.gz", kept(fs::file_size("expr.tsv.gz")));
}

// Gives f1 to f19, one fewer than the model ends up with, as the probe mean counts as an effect:
// 19 + 1 = 20, just over the limit of 19. The case that uses it adds columns of the same names to
// the sheet.
std::string nineteen_effects() {
  std::string arguments;
  for (int f = 1; f <= 19; ++f) arguments += " --effect f" + std::to_string(f);
  return arguments;
}

const BadRun cases[] = {
    {"sheet samples missing from the matrix",
     [](MatrixCase& c) {
       c.sheet.push_back({"M10", "ctl", "b1", "1"}), c.sheet.push_back({"Q2", "low", "b2", "1"});
     },
     "",
     "sheet.tsv, line 11: invalid input: column 1: 2 sample(s) of the sheet are not in the header of expr.tsv: "
     "\"M10\", \"Q2\""},
    {"at most ten missing names",
     [](MatrixCase& c) {
       // Two names more than the message lists. The expected text ends in "..." and a line break,
       // which shows that Z10 and Z11 are not printed.
       for (int i = 0; i < 12; ++i) c.sheet.push_back({"Z" + std::to_string(i), "ctl", "b1", "1"});
     },
     "",
     "12 sample(s) of the sheet are not in the header of expr.tsv: \"Z0\", \"Z1\", \"Z2\", \"Z3\", \"Z4\", \"Z5\", "
     "\"Z6\", \"Z7\", \"Z8\", \"Z9\", ...\n"},
    {"a sample the matrix header names with an ending", [](MatrixCase& c) { c.matrix[0][5] = "M4.CEL"; }, "",
     "sheet.tsv, line 6: invalid input: column 1: 1 sample(s) of the sheet are not in the header of expr.tsv: \"M4\"; "
     "the header has \"M4.CEL\": the sheet must name each sample exactly as the header does"},
    {"a sample the matrix header names in another case", [](MatrixCase& c) { c.matrix[0][5] = "m4"; }, "",
     "\"M4\"; the header has \"m4\": the sheet must name"},
    {"a sample named twice in the matrix", [](MatrixCase& c) { c.matrix[0][4] = "M1"; }, "",
     "expr.tsv, line 1: invalid input: columns 2 and 5 both name the sample \"M1\""},
    {"a sample listed twice in the sheet",
     [](MatrixCase& c) {
       c.sheet.push_back({"M1", "ctl", "b1", "1"});
     },
     "", "sheet.tsv, line 11: invalid input: column 1: the sample \"M1\" is listed twice, on lines 3 and 11"},
    {"a probe ID twice", [](MatrixCase& c) { c.matrix[9][0] = "probe_3_at"; }, "",
     "expr.tsv, line 10: invalid input: column 1: the probe ID \"probe_3_at\" is on lines 4 and 10"},
    {"a column missing from the sheet", [](MatrixCase&) {}, "--effect strain",
     "sheet.tsv, line 1: invalid input: the header has no column \"strain\" (named by --effect strain); its columns "
     "after the first are \"treatment\", \"batch\", \"dose\""},
    {"a level with no sample", [](MatrixCase&) {}, "--effect treatment=ctl,low,high,max",
     "sheet.tsv, line 1: invalid input: column 2 (treatment): the level \"max\" has no sample of the analysis"},
    {"a level list that leaves out every sample", [](MatrixCase&) {}, "--effect treatment=ctrl,lo",
     "sheet.tsv: invalid input: --effect treatment=ctrl,lo leaves out every sample of the sheet; its column treatment "
     "holds the levels \"ctl\", \"high\", \"low\""},
    {"a sheet of two samples", [](MatrixCase& c) { c.sheet.resize(3); }, "--effect treatment",
     "sheet.tsv: invalid input: the analysis has 2 sample(s), those of the sheet in the matrix; a residual variance "
     "needs at least three"},
    {"a listed level that no sample has", [](MatrixCase&) {}, "--effect treatment=ctl,lo",
     "sheet.tsv, line 1: invalid input: column 2 (treatment): the level \"lo\" has no sample of the analysis; the "
     "column's levels are \"ctl\""},
    {"a sheet whose sample names are not its first column",
     [](MatrixCase& c) {
       // Shifts the real names to the second column, still headed "sample". Because that column
       // holds names of the matrix header, the message can suggest the option that selects it.
       for (std::size_t r = 0; r < c.sheet.size(); ++r)
         c.sheet[r].insert(c.sheet[r].begin(), r ? "row" + std::to_string(r) : "row");
     },
     "--effect treatment",
     "sheet.tsv, line 2: invalid input: column 1: 9 sample(s) of the sheet are not in the header of expr.tsv: "
     "\"row1\", \"row2\", \"row3\", \"row4\", \"row5\", \"row6\", \"row7\", \"row8\", \"row9\"; the sheet's column "
     "\"sample\" holds the header's names: add --sample-column sample"},
    {"a sample missing everywhere",
     [](MatrixCase& c) {
       // Index 6 is the sample M5. A probe with a missing value on a sample of the sheet is not
       // analysed, so one empty column is enough to drop all 30 probes.
       for (std::size_t r = 1; r < c.matrix.size(); ++r) c.matrix[r][6] = "NA";
     },
     "--effect treatment",
     "expr.tsv: invalid input: every one of its 30 probes has a missing value on a sample of the sheet; none is left; "
     "the sample \"M5\" has no value on any probe: leave it out of the sheet"},
    {"a series matrix given as the sheet",
     [](MatrixCase& c) {
       c.sheet.insert(c.sheet.begin(), {"!Series_title", "\"a series\""});
     },
     "",
     "sheet.tsv, line 2: invalid input: the file is a series matrix, not a sample sheet; its !Sample_ lines make one: "
     "velix sheet sheet.tsv -o samples.tsv, then --samples samples.tsv"},
    {"a --sample-column that the sheet does not have", [](MatrixCase&) {}, "--sample-column name " + model,
     "sheet.tsv, line 1: invalid input: the header has no column \"name\" (named by --sample-column); its columns are "
     "\"sample\", \"treatment\", \"batch\", \"dose\""},
    {"an effect of one level",
     [](MatrixCase& c) {
       // Leaves b1 as the only level. The header row passes through the loop unchanged, as its
       // third cell is "batch".
       for (auto& row : c.sheet)
         if (row[2] == "b2") row[2] = "b1";
     },
     "",
     "sheet.tsv, line 1: invalid input: column 3 (batch): every sample of the analysis has the level \"b1\"; an effect "
     "needs two levels or more"},
    {"a missing level", [](MatrixCase& c) { c.sheet[4][1] = ""; }, "",
     "sheet.tsv, line 5: invalid input: column 2 (treatment), sample \"M6\": the value is missing"},
    {"a covariate that is not a number", [](MatrixCase& c) { c.sheet[2][3] = "half"; }, "",
     "sheet.tsv, line 3: invalid input: column 4 (dose), sample \"M1\": \"half\" is not a number"},
    {"a missing covariate", [](MatrixCase& c) { c.sheet[5][3] = "NA"; }, "",
     "sheet.tsv, line 6: invalid input: column 4 (dose), sample \"M4\": the value is missing"},
    {"a constant covariate",
     [](MatrixCase& c) {
       // Starts at 1 to keep the column's name in the header, which the message quotes.
       for (std::size_t r = 1; r < c.sheet.size(); ++r) c.sheet[r][3] = "2";
     },
     "", "sheet.tsv, line 1: invalid input: column 4 (dose): every sample has the value 2; a covariate must vary"},
    {"a residual group too small", [](MatrixCase& c) { c.sheet[8][2] = "b3"; }, model + " --groups batch",
     "sheet.tsv, line 1: invalid input: column 3 (batch): the residual group \"b3\" has 1 sample(s); a residual "
     "variance needs at least three"},
    {"a matrix cell that is not a number", [](MatrixCase& c) { c.matrix[3][6] = "high"; }, "",
     "expr.tsv, line 4: invalid input: column 7 (sample \"M5\"): \"high\" is not a number"},
    {"a long cell cut to 40 characters", [](MatrixCase& c) { c.matrix[3][6] = std::string(60, 'x'); }, "",
     ("column 7 (sample \"M5\"): \"" + std::string(40, 'x') + "...\" is not a number")},
    {"a row of too few cells", [](MatrixCase& c) { c.matrix[8].pop_back(); }, "",
     "expr.tsv, line 9: invalid input: the row holds 10 cells; the header holds 11 (a probe ID and one value per "
     "sample)"},
    {"a row of too many cells", [](MatrixCase& c) { c.matrix[8].push_back("1.0"); }, "",
     "expr.tsv, line 9: invalid input: the row holds 12 cells; the header holds 11"},
    {"a header without its first cell", [](MatrixCase& c) { c.matrix[0].erase(c.matrix[0].begin()); }, "",
     "sheet.tsv, line 3: invalid input: column 1: 1 sample(s) of the sheet are not in the header of expr.tsv: \"M1\"; "
     "\"M1\" is the header's first cell, over the probe IDs: a header without that cell (as R's write.table writes it) "
     "needs one"},
    {"a sheet with R's row numbers before the samples",
     [](MatrixCase& c) {
       // Unlike the added column headed "row" in an earlier case, this one has an empty header
       // cell. That is the mark of row names written by R, and it leads to other advice.
       for (std::size_t r = 0; r < c.sheet.size(); ++r)
         c.sheet[r].insert(c.sheet[r].begin(), r ? std::to_string(r) : "");
     },
     "",
     "sheet.tsv, line 2: invalid input: column 1: 9 sample(s) of the sheet are not in the header of expr.tsv: \"1\", "
     "\"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\", \"9\"; the sheet's first column has no name, as when R's "
     "write.csv writes row names: the sample names belong in the first column; write the sheet with row.names = FALSE"},
    {"a sheet row of too few cells", [](MatrixCase& c) { c.sheet[3].pop_back(); }, "",
     "sheet.tsv, line 4: invalid input: the row holds 3 cells; the header holds 4"},
    {"a decimal comma in a tab-separated file", [](MatrixCase& c) { c.matrix[6][2] = "8,5"; }, "",
     "expr.tsv, line 7: invalid input: column 3 (sample \"M2\"): \"8,5\" has a decimal comma; write it with a decimal "
     "point"},
    {"a decimal comma in a comma-separated file",
     [](MatrixCase& c) {
       // Unquoted, so with commas as separators the cell falls into "8" and "5", and the row has
       // 12 cells against the header's 11. In the tab-separated case before this one the same text
       // stays one cell and is reported as a decimal comma.
       c.matrix[6][2] = "8,5";
       // The test itself writes only the .tsv files, so the comma-separated one is made here,
       // after the edit.
       write_file("expr.csv", MatrixCase::joined(c.matrix, ','));
     },
     "--expr expr.csv " + model,
     "expr.csv, line 7: invalid input: the row holds 12 cells; the header holds 11 (a probe ID and one value per "
     "sample); in a comma-separated file a decimal comma splits a value in two"},
    {"an unclosed quote", [](MatrixCase& c) { c.matrix[3][0] = "\"probe_3"; }, "",
     "expr.tsv, line 4: invalid input: a quoted field that starts on this line is never closed"},
    {"a gzip-compressed matrix cut in half",
     [](MatrixCase& c) { gzip_cut_short(c, [](std::uintmax_t size) { return size / 2; }); },
     "--expr expr.tsv.gz " + model,
     "read error: the compressed data stop before their end: the file is cut short; copy or download it again"},
    // Every line is there, only the check sum and length are missing.
    {"a gzip-compressed matrix without its last 8 bytes",
     [](MatrixCase& c) { gzip_cut_short(c, [](std::uintmax_t size) { return size - 8; }); },
     "--expr expr.tsv.gz " + model, "expr.tsv.gz, line 32: read error: the compressed data stop before their end"},
    {"a workbook in place of the sheet",
     [](MatrixCase&) { write_file("sheet.xlsx", std::string("PK\x03\x04\x14\0\x06\0", 8)); },
     "--samples sheet.xlsx " + model,
     "sheet.xlsx, line 1: invalid input: the file is a spreadsheet workbook (.xlsx or .xls), not text: save it from "
     "the "
     "spreadsheet as tab-separated text"},
    {"a sheet saved as UTF-16 text", [](MatrixCase&) { write_file("sheet.txt", std::string("\xFF\xFEs\0a\0\t\0", 8)); },
     "--samples sheet.txt " + model, "sheet.txt, line 1: invalid input: the file is UTF-16 text"},
    {"values that look unlogged", [](MatrixCase& c) { scale_values(c, 40.0); }, "",
     "expr.tsv: invalid input: 269 of its 269 values are above 100: they look like raw intensities, and VELIX models "
     "log2 values; add --log2"},
    {"every probe with a missing value",
     [](MatrixCase& c) {
       // Empties the tenth column, a sample of the sheet, so no probe is complete.
       for (std::size_t r = 1; r < c.matrix.size(); ++r) c.matrix[r][9] = "NA";
     },
     "",
     "expr.tsv: invalid input: every one of its 30 probes has a missing value on a sample of the sheet; none is left"},
    {"more than 79 result columns", [](MatrixCase& c) { samples_in_parts(c, 13, 13); }, "--effect part",
     "invalid input: the model has 80 result columns (pairs of levels, covariates, residual variances and their "
     "differences); the program takes at most 79; --effect part has 13 levels: merge levels, or leave it out"},
    {"a numeric column of many values as an effect", [](MatrixCase& c) { samples_in_parts(c, 14, 2); }, "--effect dose",
     "the program takes at most 79; --effect dose has 13 levels, all numbers: as --covariate dose it takes one "
     "column, a trend in dose"},
    {"no effect to compare", [](MatrixCase&) {}, "--groups batch",
     "velix: invalid option: the run names no effect to compare: add --effect NAME for a column of levels (or "
     "--covariate NAME for a numeric one); the columns of sheet.tsv are \"treatment\", \"batch\", \"dose\""},
    {"more than 10 residual groups", [](MatrixCase& c) { samples_in_parts(c, 33, 11); }, model + " --groups part",
     "sheet.tsv, line 1: invalid input: column 5 (part): 11 residual groups; the program takes at most 10"},
    {"more than 19 effects",
     [](MatrixCase& c) {
       // Rows alternate between x and y, giving every column two levels. None of them is refused
       // for having a single level, and the count of effects is what stops the run.
       for (int f = 1; f <= 19; ++f)
         add_sheet_column(c, "f" + std::to_string(f), [f](std::size_t r) { return (r + f) % 2 ? "x" : "y"; });
     },
     nineteen_effects(),
     "invalid input: the model has 20 effects (the probe mean, the effects, the covariates); the program takes at most "
     "19"},
    {"a prior for no effect", [](MatrixCase&) {}, model + " --prior strain=0.5,4",
     "invalid option: --prior strain: no effect or covariate of the run is named \"strain\""},
    {"an effect named mean", [](MatrixCase&) {}, "--effect mean",
     "invalid option: --effect mean: the name mean is the probe mean's"},
    {"a column named twice", [](MatrixCase&) {}, "--effect batch --covariate batch",
     "invalid option: the column \"batch\" is named as two effects"},
    {"the probe mean as nuisance", [](MatrixCase&) {}, model + " --nuisance mean",
     "invalid option: --nuisance mean: the probe mean is always reported"},
    {"a nuisance column the sheet does not have", [](MatrixCase&) {}, model + " --nuisance lab",
     "sheet.tsv, line 1: invalid input: the header has no column \"lab\" (named by --nuisance lab)"},
    {"a nuisance named twice", [](MatrixCase&) {}, model + " --nuisance batch --nuisance batch",
     "invalid option: --nuisance batch is given twice"},
    {"a sheet that does not exist", [](MatrixCase&) {}, "--samples nosuch.tsv " + model,
     "nosuch.tsv: cannot open: cannot open the file: No such file or directory"},
    // Values the run cannot hold are refused as the user's file is read.
    {"a matrix value above 1e150", [](MatrixCase& c) { c.matrix[3][6] = "2e150"; }, "",
     "expr.tsv, line 4: invalid input: column 7 (sample \"M5\"): \"2e150\" is above 1e150 in size; such values cannot "
     "be held"},
    {"a covariate above 1e150", [](MatrixCase& c) { c.sheet[2][3] = "-3e200"; }, "",
     "sheet.tsv, line 3: invalid input: column 4 (dose), sample \"M1\": \"-3e200\" is above 1e150 in size"},
    // Control bytes of the user's text are shown escaped; a long text is cut.
    {"control bytes in a sample name", [](MatrixCase& c) { c.sheet[4][0] = "M6\x1b[2J\x07\r"; }, "",
     "are not in the header of expr.tsv: \"M6\\x1B[2J\\x07\\r\""},
    {"a very long --effect", [](MatrixCase&) {}, "--effect " + std::string(100000, 'e'),
     "sheet.tsv, line 1: invalid input: the header has no column \"eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee...\""},
    // A row far longer than its header's cells need, plain or compressed.
    {"a row longer than its cells need", [](MatrixCase& c) { c.matrix[3][6] = std::string(100000, '1'); }, "",
     "expr.tsv, line 4: too large: the row is longer than 76800 bytes, the room of a row of this header's cells"},
    {"a compressed row longer than its cells need",
     [](MatrixCase& c) {
       // 100000 digits are more than the 76800 bytes allowed for a row under this header.
       c.matrix[3][6] = std::string(100000, '1');
       // Nothing is cut off. A run of one digit compresses to very little, so the limit has to be
       // applied to the text as it is unpacked, not to the size of the file.
       gzip_cut_short(c, [](std::uintmax_t size) { return size; });
     },
     "--expr expr.tsv.gz " + model, "expr.tsv.gz, line 4: too large: the row is longer than 76800 bytes"},
};

// Runs the built program through the shell once per row of `cases`, then checks how it ended, what
// it printed and what it left behind. The EXPECT checks let the remaining cases run after a
// failure.
TEST(RunBadInput, EveryCaseStopsWithItsMessageAndMakesNothing) {
  for (const BadRun& bad : cases) {
    SCOPED_TRACE(bad.title);
    // Made anew on each pass, so neither a file of one case nor a results folder left by a failed
    // one can affect the next.
    ScratchDir scratch;
    MatrixCase c;
    c.write();
    // The order matters: the good case is written first, the change then edits the tables and may
    // write more files, and the two files below are written from the edited tables.
    bad.change(c);
    write_file("expr.tsv", MatrixCase::joined(c.matrix));
    write_file("sheet.tsv", MatrixCase::joined(c.sheet));
    const std::string arguments = bad.arguments.empty() ? model : bad.arguments;
    // The shell splits this text, so a case's arguments must not hold characters that the shell
    // treats specially. Two sampling steps keep the run short if bad input is accepted by mistake,
    // and the empty standard input means the program cannot wait for typing.
    const std::string command = std::string(VELIX_BINARY) + " run " + files(arguments) + arguments +
                                " --burn-in 0 --sampling 2 --out results > out.txt 2> err.txt < /dev/null";
    // The whole command reaches the shell as one argument. Linux allows 131072 bytes for one, so
    // the --effect name of 100000 letters fits, but a much longer one would not start.
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code, so it is checked and unpacked with the
    // macros. This ASSERT ends the whole test, cases not yet run included.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = read_file("err.txt");
    EXPECT_NE(err.find(bad.message), std::string::npos) << err;
    // Searching backwards from position 0 can only match at the start, so this tests the prefix.
    EXPECT_EQ(err.rfind("velix: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The last byte is the line break and is left out. Where char is signed, bytes from 0x80 up
    // are negative, and `b >= 0` keeps them from counting as control bytes. In the case of the
    // escape byte the output must hold the four characters \x1B instead.
    EXPECT_TRUE(std::none_of(err.begin(), err.end() - 1, [](char b) { return b >= 0 && b < 0x20; })) << err;
    // Parts of the message come from the user's input and can be very long, so its total size is
    // bounded too, with 100 bytes on top of MESSAGE_BYTES.
    EXPECT_LE(err.size(), MESSAGE_BYTES + 100) << err;
    // The command names this folder with --out, so finding none shows that the input was refused
    // before the folder was made.
    EXPECT_FALSE(fs::exists("results"));
  }
}

}  // namespace
}  // namespace velix::testing
