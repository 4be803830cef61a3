// The tables of a finished run: their fields and names, the q column, and
// whole simulated runs whose tables are read back against the contrast files
// and the overall files.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <tuple>

#include "core/design_names.h"
#include "core/result_columns.h"
#include "core/round_trip_text.h"
#include "core/spreadsheet_text.h"
#include "core/tsv_text.h"
#include "core/velix_error.h"
#include "report/contrast_files.h"
#include "report/normal_cdf.h"
#include "tables/q_values.h"
#include "tables/table_names.h"
#include "tables/write_tables.h"
#include "tests/small_case.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

TEST(TableFields, NumbersReadBackExactlyAndTextIsQuotedOnlyWhenNeeded) {
  // The text is the shortest that reads back as the same double: 4.9e-324 is the smallest positive
  // double, and one digit, 5e-324, is enough to name it. NaN and both infinities become NA.
  const std::tuple<double, const char*> numbers[] = {
      {0.1, "0.1"}, {-2.5, "-2.5"},   {1e-300, "1e-300"}, {4.9e-324, "5e-324"}, {1.0 / 3.0, "0.3333333333333333"},
      {NAN, "NA"},  {INFINITY, "NA"}, {-INFINITY, "NA"},
  };
  for (const auto& [value, text] : numbers) {
    std::string out;
    put_tsv_number(out, value);
    EXPECT_EQ(out, text);
  }
  std::mt19937_64 draws(5);
  for (int i = 0; i < 1000; ++i) {
    // The exponents run from -100 to 99, so very small and very large values both take part. The
    // fixed seed repeats the same thousand values in every run.
    const double value = std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(draws), i % 200 - 100);
    std::string out;
    put_tsv_number(out, value);
    double back = 0.0;
    std::from_chars(out.data(), out.data() + out.size(), back);
    EXPECT_EQ(back, value) << out;
  }
  // Each pair is a cell and how it is written. A tab, quote or line end calls for quotes, with
  // inner quotes doubled. A first character that could start a formula gets an apostrophe unless
  // the whole text is a number: "-1" stays, "-1e" does not. A text that already begins with an
  // apostrophe gets a second, so that reading can take one off without loss.
  const std::tuple<const char*, const char*> texts[] = {
      {"1007_s_at", "1007_s_at"},
      {"a b,c", "a b,c"},
      {"a\tb", "\"a\tb\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\r\n", "\"line\r\n\""},
      // What a spreadsheet would run is marked as text; a plain number is not.
      {"=1+2", "'=1+2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"+x", "'+x"},
      {"-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0"},
      {"\t=1", "\"'\t=1\""},
      {"'quoted", "''quoted"},
      {"-1", "-1"},
      {"+2.5e-3", "+2.5e-3"},
      {"-.5", "-.5"},
      {"-", "'-"},
      {"-1e", "'-1e"},
      {"a=b", "a=b"},
      {"", ""},
      {"# not a comment", "# not a comment"},
      {"  blanks around  ", "  blanks around  "},
      {"\xce\xb1-\xc3\xa9", "\xce\xb1-\xc3\xa9"},
      {"\"", "\"\"\"\""},
      {"two\nlines\t\"x\"", "\"two\nlines\t\"\"x\"\"\""},
  };
  std::string row;
  std::vector<std::string> expected;
  for (const auto& [text, written] : texts) {
    std::string out;
    put_tsv_text(out, text);
    EXPECT_EQ(out, written);
    // The list is still empty at the first cell only, so the tab goes between cells and never
    // before the first; the push must therefore come after this line.
    row += (expected.empty() ? "" : "\t") + out;
    expected.push_back(text);
  }
  // Read back, every cell as it was: rows of these cells with LF or CRLF
  // line ends, the last line with or without its end.
  const int row_lines = 1 + static_cast<int>(std::count(row.begin(), row.end(), '\n'));
  // Two records in each text show that a quoted line end does not end a record, and that the CR of
  // a CRLF ending is not taken into the last cell.
  for (const std::string& text : {row + "\n" + row + "\n", row + "\r\n" + row + "\r\n", row + "\n" + row}) {
    SCOPED_TRACE(text);
    TsvRecords records(text);
    std::vector<std::string> cells;
    for (int r = 0; r < 2; ++r) {
      ASSERT_TRUE(records.next(cells));
      EXPECT_EQ(cells, expected);
      EXPECT_EQ(records.line(), 1 + r * row_lines);
    }
    // The line end after the last record does not open an empty third one.
    EXPECT_FALSE(records.next(cells));
  }
}

// The text of a double is std::to_chars's, also where a shorter way finds it:
// measured values of every number of decimals, full doubles around them, and
// the edges of that way.
TEST(RoundTripText, EveryValueIsWrittenAsToCharsWritesIt) {
  // The reference: to_chars without a format or precision gives the shortest text that reads back
  // exactly, and 64 characters are more than any double needs.
  const auto to_chars_text = [](double value) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
  };
  std::vector<double> values = {1.0,  -1.0,   9999.0, 10000.0, 0.5,     1e-5,   123456.0, 9999.9999999999, 1.0000000001,
                                1e22, 5e-324, -0.0,   0.0,     1.5e300, 1.1e-7, 0.0001,   0.001,           1e15};
  // Adds the nearest doubles just below and just above 1 and 10000.
  for (double edge : {1.0, 1e4}) values.insert(values.end(), {std::nextafter(edge, 0.0), std::nextafter(edge, 2e4)});
  std::mt19937_64 draws(11);
  for (int places = 0; places <= 13; ++places)
    for (int i = 0; i < 3000; ++i) {
      // Builds a decimal with a whole part from 0 to 19999 and exactly `places` decimals, so that
      // values lie on both sides of 10000.
      std::string text = std::to_string(draws() % 20000) + ".";
      for (int p = 0; p < places; ++p) text += static_cast<char>('0' + draws() % 10);
      double value = 0.0;
      std::from_chars(text.data(), text.data() + text.size(), value);
      // The two neighbours differ from the short decimal in the last bit only, so they often need
      // many more digits. A conversion that rounded too early would write the short text for them.
      values.insert(values.end(), {value, -value, std::nextafter(value, 0.0), std::nextafter(value, 3e4)});
    }
  for (int i = 0; i < 20000; ++i) values.push_back(std::uniform_real_distribution<double>(-2e4, 2e4)(draws));
  // Texts are compared, not values, which also tells -0.0 from 0.0. ASSERT stops at the first
  // difference instead of reporting thousands.
  for (double value : values) ASSERT_EQ(round_trip_text(value), to_chars_text(value)) << value;
}

TEST(TableNames, SanitizedDistinctAndNeverTheProbeTable) {
  // Letters, digits, dots, hyphens and underscores stay; each other ASCII character here becomes
  // one underscore. A dot or hyphen is replaced only at the start, where it would make a hidden
  // file or look like an option.
  EXPECT_EQ(sanitized("drug A/B+c.1-x_y"), "drug_A_B_c.1-x_y");
  EXPECT_EQ(sanitized("\xc3\xa9t\xc3\xa9"), "%C3%A9t%C3%A9");  // each byte of a UTF-8 letter
  EXPECT_EQ(sanitized("-x"), "_x");
  EXPECT_EQ(sanitized(".hidden"), "_hidden");
  // The limit is in bytes of the finished name. When only two bytes are left, the three of %C3 do
  // not fit and are dropped whole.
  EXPECT_EQ(sanitized(std::string(300, 'a')), std::string(MAX_TABLE_NAME_BYTES, 'a'));
  // Cut before a %XX it would split.
  EXPECT_EQ(sanitized(std::string(MAX_TABLE_NAME_BYTES - 2, 'a') + "\xc3\xa9"),
            std::string(MAX_TABLE_NAME_BYTES - 2, 'a'));

  AnalysisState s;
  s.n_discrete = 3;
  s.n_continuous = 2;
  s.n_effects = 5;
  // The arrays of the state count effects from 1, so entry 0 is a filler. The effects have 1, 3
  // and 2 levels, and the two covariates follow.
  s.effect_levels = {0, 1, 3, 2, 1, 1};
  s.effect_output = {0, 1, 1, 1, 1, 1};
  s.n_residual_groups = 2;
  DesignNames names = numbered_names(s);
  // The names are chosen to collide: two effects are called dose, one covariate has the name of
  // the probe table, and another has the name that a pair of dose levels gets. In level_names,
  // index 1 is the second effect.
  names.effect_names = {"mean", "dose", "dose", "probes", "dose_lo_vs_hi"};
  names.level_names[1] = {"lo", "hi", "very hi"};
  names.level_names[2] = {"lo", "hi"};
  // Names are given in column order, and the first to come keeps its plain form: dose_lo_vs_hi
  // comes from the first dose, _2 from the second and _3 from the covariate. "probes" gets a
  // number at once because probes.tsv is already taken.
  EXPECT_EQ(table_names(result_columns(s), names),
            (std::vector<std::string>{"mean", "dose_lo_vs_hi", "dose_lo_vs_very_hi", "dose_hi_vs_very_hi",
                                      "dose_lo_vs_hi_2", "probes_2", "dose_lo_vs_hi_3", "residual_variance_1",
                                      "residual_variance_2", "residual_variance_1_vs_2"}));

  // Levels A, a and c: two names that differ only in case would be one file
  // where case is ignored; non-ASCII levels stay apart.
  names.effect_names = {"mean", "treatment", "Probes", "PROBES", "\xc3\xa9"};
  names.level_names[1] = {"A", "a", "c"};
  names.level_names[2] = {"\xce\xb1", "\xce\xb2"};
  // treatment_a_vs_c equals treatment_A_vs_c once case is ignored, so it is numbered but keeps its
  // own spelling. PROBES clashes with the probe table in the same way, while "Probes" has levels
  // in its name and does not.
  EXPECT_EQ(table_names(result_columns(s), names),
            (std::vector<std::string>{"mean", "treatment_A_vs_a", "treatment_A_vs_c", "treatment_a_vs_c_2",
                                      "Probes_%CE%B1_vs_%CE%B2", "PROBES_2", "%C3%A9", "residual_variance_1",
                                      "residual_variance_2", "residual_variance_1_vs_2"}))
      << "levels A, a, c";
  names.level_names[1] = {"A", "B", "b"};
  const std::vector<std::string> folded = table_names(result_columns(s), names);
  EXPECT_EQ(folded[1], "treatment_A_vs_B");
  EXPECT_EQ(folded[2], "treatment_A_vs_b_2");
}

// Two-sided tails of the one-sided probabilities, sorted, as the contrast
// files' step-up rule takes them.
std::vector<double> sorted_two_sided(const std::vector<double>& probs) {
  // Doubles each one-sided probability and caps it at 1, so 0.01 becomes 0.02 and 0.6 becomes 1.
  // The step-up rule needs the tails in rising order.
  std::vector<double> tails;
  for (double p : probs) tails.push_back(std::min(1.0, 2.0 * p));
  std::sort(tails.begin(), tails.end());
  return tails;
}

TEST(QValues, SelectExactlyWhatTheStepUpRuleSelectsOnTwoSidedTails) {
  std::mt19937_64 draws(11);
  std::vector<double> probs;
  // 400 probabilities spread evenly up to 0.5, as for probes without a change, and 100 between
  // 1e-2 and 1e-40, so that each level has something to select.
  for (int i = 0; i < 400; ++i) probs.push_back(0.5 * std::uniform_real_distribution<double>(0.0, 1.0)(draws));
  for (int i = 0; i < 100; ++i)
    probs.push_back(std::pow(10.0, -std::uniform_real_distribution<double>(2.0, 40.0)(draws)));
  probs.push_back(probs[3]);  // a tie
  const auto n = static_cast<int>(probs.size());
  for (double pi0 : {1.0, 0.9, 0.5}) {
    const std::vector<double> q = q_values(probs, pi0);
    for (double alpha : {0.001, 0.01, 0.05, 0.1, 0.25}) {
      // The rule and the q values are separate routes to one selection: the number of q values at
      // or below alpha must be the number of tails the rule accepts at that alpha.
      const FdrResult rule = benjamini_hochberg(sorted_two_sided(probs), n, alpha, pi0);
      EXPECT_EQ(std::count_if(q.begin(), q.end(), [&](double v) { return v <= alpha; }), rule.count)
          << pi0 << " " << alpha;
    }
    // q rises with the probability, never above 1, never below the tail itself times pi0.
    std::vector<std::size_t> order(probs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // q_values answers in the order of its input, so the probes are ranked through an index list
    // and q itself stays in place.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return probs[a] < probs[b]; });
    for (std::size_t k = 0; k < order.size(); ++k) {
      EXPECT_LE(q[order[k]], 1.0);
      EXPECT_GE(q[order[k]], 2.0 * probs[order[k]] * pi0);
      if (k > 0) {
        EXPECT_LE(q[order[k - 1]], q[order[k]]);
      }
    }
    // The last entry repeats probs[3], and equal probabilities must get equal q values whatever
    // their places in the input.
    EXPECT_EQ(q[3], q.back());
  }
  // The NaN keeps its place but does not count, so n is 2: 0.01 gives 0.02 times 2/1, which is
  // 0.04, and 0.2 gives 0.4 times 2/2, which is 0.4. Counting the gap would make the first 0.06.
  const std::vector<double> with_gap = q_values({0.01, NAN, 0.2}, 1.0);
  EXPECT_TRUE(std::isnan(with_gap[1]));
  EXPECT_EQ(with_gap[0], 0.04);  // n counts the two finite probabilities
  EXPECT_EQ(with_gap[2], 0.4);
}

using Table = std::vector<std::vector<std::string>>;  // header row first

// Splits at every tab and line end without undoing quotes, which is enough for the plain names
// used here. An empty last cell would be lost, as getline returns nothing after a final tab.
Table read_table(const fs::path& file) {
  Table rows;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

double number_of(const std::string& text) { return text == "NA" ? NAN : std::stod(text); }

// A probability field of the result files: 0.123457E-10, or 0.123457-100
// with a three-digit exponent.
double classic_number(std::string token) {
  // The last sign belongs to the exponent. In 0.123457-100 a digit stands before it, so an E is
  // put in and stod can read 0.123457E-100; in 0.123457E-10 the E is there already. A sign at
  // position 0 is that of the number and is left alone.
  const std::size_t sign = token.find_last_of("+-");
  if (sign != std::string::npos && sign > 0 && token[sign - 1] != 'E') token.insert(sign, "E");
  return std::stod(token);
}

// One row of a contrast file; the probability is the printed one, so it can be 0 where the real
// value is only very small.
struct Listed {
  int probe;
  double prob, ratio;
};

// The probes a contrast file lists, in its order, with the probability and ratio it writes.
std::vector<Listed> contrast_listing(const std::string& file) {
  std::vector<Listed> listed;
  std::istringstream in(read_file(file));
  bool body = false;
  for (std::string line; std::getline(in, line);) {
    // The flag is set at the end of the loop body, so the heading line itself is not read as a
    // row. Every line after it must be one: on other text the probability stays empty and stod
    // throws.
    if (body) {
      std::istringstream fields(line);
      int probe;
      double mean, ratio;
      std::string prob;
      fields >> probe >> mean >> prob >> ratio;
      listed.push_back({probe, classic_number(prob), ratio});
    }
    body = body || line.rfind("          PROBE     POST. MEAN", 0) == 0;
  }
  return listed;
}

// The columns of OVERALL_MEANS.vlx or OVERALL_SD.vlx: values[probe - 1][column - 1].
std::vector<std::vector<double>> overall_values(const std::string& file) {
  std::vector<std::vector<double>> values;
  std::istringstream in(read_file(file));
  bool body = false;
  for (std::string line; std::getline(in, line);) {
    if (body) {
      std::istringstream fields(line);
      std::vector<double> row;
      double probe;
      // The probe number is read only to step over it. The row's place in the result stands for
      // the probe, so the file must list the probes from 1 upwards.
      fields >> probe;
      for (double v; fields >> v;) row.push_back(v);
      values.push_back(row);
    }
    body = body || line.rfind("          PROBE", 0) == 0;
  }
  return values;
}

// A simulated run of 240 probes: probe mean, a three-level treatment (30%
// changing four-fold, so that many classic probabilities print as 0), a
// covariate and two residual groups; named as `velix run` would name it.
class SimulatedTables : public ::testing::TestWithParam<int> {
 protected:
  // Makes the data, runs the chain and writes the tables anew for each test and sort criterion. A
  // failed ASSERT in here keeps the test body from running on a state that is not there.
  void SetUp() override {
    const std::string command = std::string(VELIX_SIMULATOR) +
                                " --out . --probes 240 --files 2 --arrays-per-file 9 --levels 1,3 --covariates 1"
                                " --groups 2 --group-sd 0.2,0.3 --de-fraction 0.3 --de-size 2 --burn-in 50"
                                " --sampling 300 --seed 3 --sort " +
                                std::to_string(GetParam()) + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Must be set before the run, as the tail sums that the tables need are gathered while the
    // chain draws.
    state->conditional_tails = true;
    const RunResult run = run_here("params.txt", *state);
    ASSERT_TRUE(run.ok) << run.error;
    names = numbered_names(*state);
    // Ids of the form p17_at let the tests get the probe number back from a row in any order.
    for (std::size_t i = 0; i < names.probe_ids.size(); ++i) names.probe_ids[i] = "p" + std::to_string(i + 1) + "_at";
    // The blank in the effect name and the slash in a level must come out as underscores in the
    // file names, but the names handed over keep them.
    names.effect_names = {"mean", "treat ment", "age"};
    names.level_names[1] = {"ctrl", "drug/A", "drug B"};
    columns = result_columns(*state);
    write_tables(*state, columns, names, "out/tables", {.q_level = 0.05, .ratio_bound = ratio_bound()});
  }
  // The ratio bound of the list is given with the ratio order only.
  bool ratio_bound() const { return GetParam() == 2; }

  // Declared first, so the scratch folder is there before the other members and before SetUp
  // writes into it, and it goes last.
  ScratchDir scratch;
  std::unique_ptr<AnalysisState> state = std::make_unique<AnalysisState>();
  DesignNames names;
  std::vector<ResultColumn> columns;
};

// Each table of the simulated case and the contrast file it stands beside.
const std::map<std::string, std::string> simulated_tables = {
    {"treat_ment_ctrl_vs_drug_A.tsv", "D_EFFECT02_01vs02.vlx"},
    {"treat_ment_ctrl_vs_drug_B.tsv", "D_EFFECT02_01vs03.vlx"},
    {"treat_ment_drug_A_vs_drug_B.tsv", "D_EFFECT02_02vs03.vlx"},
    {"age.tsv", "C_EFFECT03.vlx"},
};

TEST_P(SimulatedTables, OneTablePerLevelPairAndCovariateBesideProbes) {
  // The names are gathered as a set and compared whole, so a missing table and a stray file in the
  // folder both fail.
  std::set<std::string> written;
  for (const auto& entry : fs::directory_iterator("out/tables")) written.insert(entry.path().filename().string());
  std::set<std::string> expected = {"probes.tsv"};
  for (const auto& [table, contrast] : simulated_tables) expected.insert(table);
  EXPECT_EQ(written, expected);
}

TEST_P(SimulatedTables, EachTableHoldsTheRunsPosteriorAndListsByQ) {
  const std::map<std::string, std::string>& tables = simulated_tables;
  const auto means = overall_values("OVERALL_MEANS.vlx"), sds = overall_values("OVERALL_SD.vlx");
  // The state keeps sums over the draws; divided by this number they are the averages that the
  // tables print.
  const double n = state->draws_summarised();
  int zero_in_file = 0, listed_count = 0, heavier = 0;
  for (const auto& [table_name, contrast] : tables) {
    SCOPED_TRACE(table_name);
    const Table table = read_table(fs::path("out/tables") / table_name);
    ASSERT_EQ(table.size(), 241u);
    EXPECT_EQ(table[0], (std::vector<std::string>{"id", "mean", "sd", "z", "prob", "ratio", "listed", "q", "prob_ratio",
                                                  "ave_expr"}));
    // Column numbers of the state count from 1: the probe mean is 1, the three treatment pairs are
    // 2 to 4 and the covariate is 5.
    const int column = table_name == "age.tsv"                         ? 5
                       : table_name == "treat_ment_ctrl_vs_drug_A.tsv" ? 2
                       : table_name == "treat_ment_ctrl_vs_drug_B.tsv" ? 3
                                                                       : 4;
    std::map<int, Listed> in_file;
    for (const Listed& l : contrast_listing(contrast)) in_file[l.probe] = l;
    std::vector<int> probe_order;
    double previous_prob = 0.0, previous_size = INFINITY;
    for (std::size_t r = 1; r < table.size(); ++r) {
      const auto& row = table[r];
      ASSERT_EQ(row.size(), 10u);
      // The "p" is cut off and stoi stops at the underscore, so p17_at gives 17.
      const int probe = std::stoi(row[0].substr(1));
      double sum = 0.0;  // the plain mean of the probe's values over the arrays
      for (int a = 1; a <= state->n_arrays; ++a) sum += state->expr.at(probe, a);
      EXPECT_EQ(number_of(row[9]), sum / state->n_arrays);
      EXPECT_EQ(row[0], names.probe_ids[static_cast<std::size_t>(probe - 1)]);
      probe_order.push_back(probe);
      const double mean = number_of(row[1]), sd = number_of(row[2]), z = number_of(row[3]);
      const double prob = number_of(row[4]), ratio = number_of(row[5]), q = number_of(row[7]);
      const double prob_ratio = number_of(row[8]);
      // The tolerance is just over half a unit of the fifth decimal, the room that a value rounded
      // to five decimals needs.
      EXPECT_NEAR(mean, means[probe - 1][column - 1], 5.1e-6);
      EXPECT_NEAR(sd, sds[probe - 1][column - 1], 5.1e-6);
      // This can be an exact comparison because the tables write numbers that read back as the
      // same double.
      EXPECT_EQ(z, mean / sd);
      // prob: the smaller averaged conditional tail, never 0 here, and the
      // two tails add up to 1.
      const double below = state->tail_below_sum.at(probe, column) / n;
      const double above = state->tail_above_sum.at(probe, column) / n;
      EXPECT_EQ(prob, std::min(below, above));
      EXPECT_NEAR(below + above, 1.0, 1e-12);
      EXPECT_GT(prob, 0.0);
      // Counts the rows where the averaged tail is larger than the normal tail of the same mean
      // and SD. A single row may go either way, so only the total is checked at the end.
      heavier += prob > posterior_tail_probability(mean, sd);
      EXPECT_EQ(prob_ratio, state->beyond_ratio_sum.at(probe, column) / n);
      EXPECT_GE(prob_ratio, 0.0);
      EXPECT_LE(prob_ratio, 1.0 + 1e-12);
      // The threshold is three times the log of 1.5, so the ratio lies beyond 1.5 cubed, 3.375, or
      // below about 0.296. That far out, more than half of the probability must be past the bound
      // of 1.5.
      if (std::fabs(std::log2(ratio)) > 3.0 * std::log2(1.5)) {
        EXPECT_GT(prob_ratio, 0.5);
      }
      // listed: q at most 0.05 and, where the ratio bound is given, a ratio 1.5 away from 1.
      const bool far_enough = !ratio_bound() || std::max(ratio, 1.0 / ratio) >= 1.5;
      EXPECT_EQ(row[6], q <= 0.05 && far_enough ? "1" : "0");
      listed_count += row[6] == "1";
      // A contrast file need not list every probe, so the ratio is compared only for those it
      // does.
      if (in_file.count(probe)) {
        EXPECT_NEAR(ratio, in_file.at(probe).ratio, 5.1e-6);
        zero_in_file += in_file.at(probe).prob == 0.0;
      }
      // A q is never below its own two-sided tail times the null probability; the small factor
      // leaves room for rounding.
      EXPECT_GE(q, std::min(1.0, 2.0 * prob) * state->prior_null_prob * (1.0 - 1e-15));
      EXPECT_LE(q, 1.0);
      if (GetParam() == 1) {
        EXPECT_GE(prob, previous_prob);  // ranked by probability
        previous_prob = prob;
      }
      if (GetParam() == 2) {
        // The first row passes because the previous size starts at infinity. The factor allows for
        // rounding in the two logarithms.
        EXPECT_LE(std::fabs(std::log2(ratio)), previous_size * (1.0 + 1e-12));  // ranked by the ratio's size
        previous_size = std::fabs(std::log2(ratio));
      }
    }
    if (GetParam() == 0) {
      EXPECT_TRUE(std::is_sorted(probe_order.begin(), probe_order.end()));
    }
    // Once sorted, a repeated probe would stand next to itself. With 240 rows and no repeat, every
    // probe is there exactly once.
    std::sort(probe_order.begin(), probe_order.end());
    EXPECT_EQ(std::adjacent_find(probe_order.begin(), probe_order.end()), probe_order.end());
  }
  // These totals run over the 960 rows of the four tables and make sure that the cases checked
  // above really occurred: probabilities printed as 0, listed probes and tails heavier than
  // normal.
  EXPECT_GT(zero_in_file, 20);  // the case shows what the full-precision probability adds
  EXPECT_GT(listed_count, 100);
  EXPECT_GT(heavier, 400) << "the draws' tails are heavier than the normal tail of mean and sd";
}

TEST_P(SimulatedTables, ProbeTableHoldsEveryResultColumnInProbeOrder) {
  const Table table = read_table("out/tables/probes.tsv");
  ASSERT_EQ(table.size(), 241u);
  std::vector<std::string> header = {"id", "ave_expr"};
  for (const char* name :
       {"mean", "treat_ment_ctrl_vs_drug_A", "treat_ment_ctrl_vs_drug_B", "treat_ment_drug_A_vs_drug_B", "age",
        "residual_variance_1", "residual_variance_2", "residual_variance_1_vs_2"})
    for (const char* suffix : {"_mean", "_sd", "_prob"}) header.push_back(std::string(name) + suffix);
  EXPECT_EQ(table[0], header);
  ASSERT_EQ(columns.size(), 8u);
  const auto means = overall_values("OVERALL_MEANS.vlx");
  const Table pair_table = read_table("out/tables/treat_ment_drug_A_vs_drug_B.tsv");
  // The pair's table may be ranked by probability or ratio while the probe table is in probe
  // order, so its rows are looked up by id and not by position.
  std::map<std::string, std::vector<std::string>> pair_rows;
  for (const auto& row : pair_table) pair_rows[row[0]] = row;
  for (std::size_t p = 1; p <= 240; ++p) {
    const auto& row = table[p];
    ASSERT_EQ(row.size(), header.size());
    EXPECT_EQ(row[0], names.probe_ids[p - 1]);
    // Result column j starts at field 2 + 3j, after the id and the average expression, with its
    // mean first.
    for (std::size_t j = 0; j < columns.size(); ++j) EXPECT_NEAR(number_of(row[2 + 3 * j]), means[p - 1][j], 5.1e-6);
    // The same numbers as the pair's own table.
    const auto& own = pair_rows.at(row[0]);
    EXPECT_EQ(row[1], own[9]);
    // The pair of drug/A and drug B is result column 3, counted from 0, so its mean, SD and
    // probability are fields 11 to 13. The first residual variance is column 5 and has fields 17
    // to 19. The texts are compared here, so both tables must print the same digits.
    EXPECT_EQ(row[11], own[1]);
    EXPECT_EQ(row[12], own[2]);
    EXPECT_EQ(row[13], own[4]);
    // A residual variance's prob is the normal tail of its mean and SD.
    EXPECT_EQ(number_of(row[19]), posterior_tail_probability(number_of(row[17]), number_of(row[18])));
  }
}

// The rows are made in parts on the threads: every file is the same on any number.
TEST_P(SimulatedTables, TheSameFilesOnAnyNumberOfThreads) {
  for (int threads : {1, 3}) {
    const std::string folder = "out/tables_" + std::to_string(threads);
    // The state, names and options are those of SetUp, so the number of threads and the folder are
    // all that differ from out/tables.
    write_tables(*state, columns, names, folder, {.q_level = 0.05, .ratio_bound = ratio_bound()}, threads);
    for (const auto& entry : fs::directory_iterator("out/tables"))
      EXPECT_EQ(read_file(fs::path(folder) / entry.path().filename()), read_file(entry.path()))
          << threads << " threads: " << entry.path();
  }
}

// The sort criteria: 0 lists in probe order, 1 by probability and 2 by the size of the ratio.
INSTANTIATE_TEST_SUITE_P(BySortCriterion, SimulatedTables, ::testing::Values(0, 1, 2));

TEST(Tables, DryRunWritesNotANumberAndListsNothing) {
  ScratchDir scratch;
  SmallCase input;
  // The last two lines of the parameters are the burn-in and sampling counts, so they are reached
  // from the end.
  input.params[input.params.size() - 2] = "0";  // no burn-in
  input.params.back() = "0";                    // no sampling
  input.write();
  auto state = std::make_unique<AnalysisState>();
  state->conditional_tails = true;
  const RunResult run = run_here("params.txt", *state);
  ASSERT_TRUE(run.ok) << run.error;
  write_tables(*state, result_columns(*state), numbered_names(*state), "tables", {});
  const Table table = read_table("tables/EFFECT02_1_vs_2.tsv");
  ASSERT_EQ(table.size(), 4u);
  for (std::size_t r = 1; r < 4; ++r) {
    EXPECT_EQ(table[r][0], std::to_string(r));
    // Without draws each posterior field is NA and listed is 0. The last field is compared with
    // itself here, only to complete the row; the check after this one is what tests it.
    EXPECT_EQ(table[r],
              (std::vector<std::string>{table[r][0], "NA", "NA", "NA", "NA", "NA", "0", "NA", "NA", table[r][9]}));
    EXPECT_NE(table[r][9], "NA");  // the values are there without a chain
  }
}

TEST(Tables, QTakesTheRunsNullProbabilityAndOneWithoutFdr) {
  // Each entry holds the lines that take the place of the FDR lines, and the null probability the
  // q values must then use: the second number on the FDR line, or 1 when there is no FDR.
  const std::tuple<std::vector<std::string>, double> runs[] = {{{"FDR-BH", "0.05 0.5"}, 0.5}, {{"NOFDR"}, 1.0}};
  for (const auto& [fdr_lines, pi0] : runs) {
    SCOPED_TRACE(fdr_lines[0]);
    ScratchDir scratch;
    SmallCase input;
    // Kept as an offset and not as an iterator, because erasing and inserting would invalidate an
    // iterator. NOFDR puts one line where two were, which shifts the rest.
    const auto at = std::find(input.params.begin(), input.params.end(), "FDR-BH") - input.params.begin();
    input.params.erase(input.params.begin() + at, input.params.begin() + at + 2);
    input.params.insert(input.params.begin() + at, fdr_lines.begin(), fdr_lines.end());
    input.write();
    auto state = std::make_unique<AnalysisState>();
    state->conditional_tails = true;
    const RunResult run = run_here("params.txt", *state);
    ASSERT_TRUE(run.ok) << run.error;
    write_tables(*state, result_columns(*state), numbered_names(*state), "tables", {});
    const Table table = read_table("tables/EFFECT02_1_vs_2.tsv");
    ASSERT_EQ(table.size(), 4u);
    std::vector<double> probs;
    // The probabilities come from the table itself and are read back exactly, so the q values
    // worked out from them must equal the printed ones to the last bit. They are taken in row
    // order, so q[r - 1] belongs to row r.
    for (std::size_t r = 1; r < 4; ++r) probs.push_back(number_of(table[r][4]));
    const std::vector<double> q = q_values(probs, pi0);
    for (std::size_t r = 1; r < 4; ++r) EXPECT_EQ(number_of(table[r][7]), q[r - 1]);
  }
}

TEST(Tables, FailuresNameTheFile) {
  ScratchDir scratch;
  SmallCase().write();
  auto state = std::make_unique<AnalysisState>();
  // This run leaves conditional_tails unset, so its state has nothing to make the tables'
  // probabilities from, and writing must fail with a message instead of printing zeros.
  ASSERT_TRUE(run_here("params.txt", *state).ok);
  const auto columns = result_columns(*state);
  EXPECT_NE(error_of([&] {
              write_tables(*state, columns, numbered_names(*state), "tables", {});
            }).find("kept no conditional tails"),
            std::string::npos)
      << "a classic run's state has no tail sums for the tables";
  // A second run of the same input, now with the tails kept, so that the two failures below come
  // from the names and the folder alone.
  state = std::make_unique<AnalysisState>();
  state->conditional_tails = true;
  ASSERT_TRUE(run_here("params.txt", *state).ok);
  DesignNames short_names = numbered_names(*state);
  // Two ids for three probes: the sizes must be compared before a row is written, or the last
  // probe would read past the end of the names.
  short_names.probe_ids.pop_back();
  try {
    write_tables(*state, columns, short_names, "tables", {});
    // Reached only when nothing was thrown. An exception of another type is not caught here and
    // fails the test as well.
    ADD_FAILURE() << "names that do not fit were taken";
  } catch (const VelixError& e) {
    EXPECT_NE(std::string(e.what()).find("3 probes"), std::string::npos) << e.what();
  }
  // A plain file named "blocked" makes it impossible to create a folder below that name, and the
  // message must give the whole path that was asked for.
  write_file("blocked", "a file where the folder should be");
  try {
    write_tables(*state, columns, numbered_names(*state), "blocked/tables", {});
    ADD_FAILURE() << "a folder under a file was taken";
  } catch (const VelixError& e) {
    EXPECT_NE(std::string(e.what()).find("blocked/tables"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace velix::testing
