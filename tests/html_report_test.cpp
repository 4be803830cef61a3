// The HTML report of a finished run: every plot holds the probes it should,
// text from the input is escaped, the sections come in order, several chains
// are compared, and a broken result file stops the report with its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "core/velix_error.h"
#include "driver/report_command.h"
#include "html/html_text.h"
#include "html/run_plots.h"
#include "report/normal_cdf.h"
#include "report/run_folder.h"
#include "tests/matrix_case.h"
#include "tests/report_checks.h"
#include "tests/results_tables.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

// The contrast files of the basic fixture in the page's order: those of the
// level pairs and the covariate in the order of the result columns, then the
// one-level effect (the probe mean).
const std::vector<std::string> contrast_files = {"D_EFFECT02_01vs02.vlx", "D_EFFECT02_01vs03.vlx",
                                                 "D_EFFECT02_02vs03.vlx", "C_EFFECT03.vlx", "D_EFFECT01.vlx"};

// Returns the matching plots in page order as pointers into check.plots, so the SvgCheck must
// outlive the result and stay unchanged meanwhile. A prefix that fits nothing gives an empty list.
std::vector<const SvgMarks*> plots_titled(const SvgCheck& check, const std::string& prefix) {
  std::vector<const SvgMarks*> found;
  for (const SvgMarks& p : check.plots)
    if (p.title.rfind(prefix, 0) == 0) found.push_back(&p);
  return found;
}

TEST(HtmlReport, EveryPlotHoldsTheProbesItShould) {
  ScratchDir scratch;
  place_finished_run();
  write_report(nullptr, ".");
  const SvgCheck check = check_svgs("report.html");
  ASSERT_TRUE(check.ok) << check.error;

  for (const std::string prefix : {"volcano plot of ", "difference against mean expression, "}) {
    const auto plots = plots_titled(check, prefix);
    // The counts must agree before the loop, which pairs plot c with contrast_files[c] by
    // position.
    ASSERT_EQ(plots.size(), contrast_files.size()) << prefix;
    for (std::size_t c = 0; c < plots.size(); ++c) {
      SCOPED_TRACE(prefix + contrast_files[c]);
      const SvgMarks& m = *plots[c];
      // The marks split the probes into four kinds: on both lists, on the selection only, on the
      // FDR list only, and on neither. listed_fdr therefore counts towards both header numbers,
      // and the four together must give all 200 probes, each drawn once.
      EXPECT_EQ(m.listed_fdr + m.listed, header_count(contrast_files[c], "Number of selected probes:"));
      EXPECT_EQ(m.listed_fdr + m.fdr, header_count(contrast_files[c], "Number of selected probes under FDR:"));
      EXPECT_EQ(m.listed_fdr + m.listed + m.fdr + m.background, 200);
      EXPECT_EQ(m.labels, 10);
      EXPECT_EQ(m.cells, 0);  // 200 probes: every one drawn as a dot
    }
  }
  const auto traces = plots_titled(check, "trace of the variance of ");
  ASSERT_EQ(traces.size(), 3u);  // two discrete effects and the covariate, all under normal priors
  // A single chain was run, so each variance plot holds one line; with a second chain there are
  // two, as SeveralChainsAreDrawnAndCompared checks.
  for (const SvgMarks* t : traces) EXPECT_EQ(t->traces, 1);
  EXPECT_EQ(plots_titled(check, "histogram of probabilities, ").size(), contrast_files.size());
  EXPECT_EQ(plots_titled(check, "residual variances per group").size(), 1u);
}

TEST(HtmlReport, ARunWithoutFdrAndWithEffectsLeftOutShowsOnlyWhatItHas) {
  ScratchDir scratch;
  // Input and expected files go into the same folder, so that the report finds parameters and
  // results side by side.
  copy_fixture("outflag0", "input");
  copy_fixture("outflag0", "expected");
  const std::string page = read_file(write_report(nullptr, "."));
  const SvgCheck check = check_svgs("report.html");
  ASSERT_TRUE(check.ok) << check.error;
  const auto volcanoes = plots_titled(check, "volcano plot of ");
  ASSERT_EQ(volcanoes.size(), 2u);                             // effects 1 and 3 have output flag 0
  const char* files[] = {"C_EFFECT04.vlx", "D_EFFECT02.vlx"};  // the one-level effect last
  for (std::size_t c = 0; c < 2; ++c) {
    EXPECT_EQ(volcanoes[c]->listed, header_count(files[c], "Number of selected probes:")) << files[c];
    // Without FDR no probe can be on an FDR list, so both kinds that include it stay at 0 and the
    // page never mentions an FDR set.
    EXPECT_EQ(volcanoes[c]->listed_fdr + volcanoes[c]->fdr, 0) << files[c];
  }
  EXPECT_EQ(plots_titled(check, "trace of the variance of ").size(), 2u);
  EXPECT_EQ(page.find("FDR set"), std::string::npos);
}

TEST(HtmlReport, SectionsComeInOrderAndNothingIsFetched) {
  ScratchDir scratch;
  place_finished_run();
  const std::string page = read_file(write_report(nullptr, "."));
  // Each id is searched from the start of the page and must lie behind the one before it, so the
  // list below fixes the order of the sections.
  std::size_t last = 0;
  for (const char* id : {"id=\"run\"", "id=\"warnings\"", "id=\"chains\"", "id=\"contrasts\"", "id=\"residuals\""}) {
    const std::size_t at = page.find(id);
    ASSERT_NE(at, std::string::npos) << id;
    EXPECT_GT(at, last) << id;
    last = at;
  }
  // "https:" has to be listed here, because the search for "http:" further down does not match it.
  for (const char* fetching : {"<script", "src=", "url(", "@import", "<link", "https:"})
    EXPECT_EQ(page.find(fetching), std::string::npos) << fetching;
  std::size_t http = 0;
  // Counts each "http:" that is not the SVG namespace. The 31 characters compared run past its
  // closing quote into the next attribute, so a longer address that merely begins the same way is
  // counted too.
  for (std::size_t at = page.find("http:"); at != std::string::npos; at = page.find("http:", at + 1))
    http += page.compare(at, 31, "http://www.w3.org/2000/svg\" cla") != 0;
  EXPECT_EQ(http, 0u) << "only the SVG namespace may name a web address";
}

TEST(HtmlReport, NamesFromTheInputAreEscapedAndAClassicRunIsRankedInFullPrecision) {
  ScratchDir scratch;
  place_finished_run();
  fs::create_directory("input");
  std::string probes = "line\tid\n";
  // Each ID, such as <g7>&'", holds all five characters that need escaping in HTML, so one row of
  // the table checks them together.
  for (int p = 1; p <= 200; ++p) probes += std::to_string(p) + "\t<g" + std::to_string(p) + ">&'\"\n";
  write_file("input/probes.tsv", probes);
  // The level names carry markup as well: "d<o>se" and "none & all" must reach the page as
  // "d&lt;o&gt;se" and "none &amp; all". The covariate age is given with level 0 and no name.
  write_file("input/levels.tsv",
             "effect\tlevel\tname\nmean\t1\t\nd<o>se\t1\tnone & all\nd<o>se\t2\tlow\nd<o>se\t3\thigh\nage\t0\t\n");
  const std::string page = read_file(write_report(nullptr, "."));
  EXPECT_EQ(page.find("<g1>"), std::string::npos);
  EXPECT_EQ(page.find("d<o>se"), std::string::npos);
  EXPECT_NE(page.find("d&lt;o&gt;se: none &amp; all vs. low"), std::string::npos);
  const SvgCheck check = check_svgs("report.html");
  ASSERT_TRUE(check.ok) << check.error;

  // D_EFFECT02_01vs02.vlx lists its probabilities of 0 in probe order; the
  // page ranks the 20 strongest by the full-precision probability of the
  // overall files' means and SDs instead, under their IDs.
  const RunFolder run = read_run_folder(".");
  std::vector<std::pair<double, int>> ranked;
  for (int p = 1; p <= 200; ++p)
    ranked.push_back({posterior_tail_probability(run.means.at(p, 2), run.sds.at(p, 2)), p});
  // Probes were added by rising number, and the stable sort keeps that order among equal
  // probabilities.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The strongest probe's probability must be above 0. If it had underflowed, the order at the top
  // would come from the probe numbers and prove nothing about precision.
  ASSERT_EQ(ranked[0].first == 0.0, false);
  std::size_t at = page.find("id=\"contrast2\"");
  ASSERT_NE(at, std::string::npos);
  // The position found for one row is where the search for the next begins, so the loop checks the
  // order of the 20 rows and not just that they are there.
  for (int r = 1; r <= 20; ++r) {
    const int probe = ranked[static_cast<std::size_t>(r - 1)].second;
    const std::string cells = "<td class=\"num\">" + std::to_string(r) + "</td><td>&lt;g" + std::to_string(probe) +
                              "&gt;&amp;&#39;&quot;</td>";
    at = page.find(cells, at);
    ASSERT_NE(at, std::string::npos) << "row " << r << " probe " << probe;
  }
  EXPECT_NE(page.find("<th>q</th>"), std::string::npos);
  EXPECT_NE(page.find("none: a classic run keeps no record"), std::string::npos);
}

TEST(HtmlReport, ARunFolderShowsItsWarningsFirstAndTheArraysOfTheDesign) {
  ScratchDir scratch;
  copy_fixture("basic", "expected");
  // fs::copy_file does not create folders, so input has to exist before the loop copies into it.
  fs::create_directory("input");
  for (const auto& entry : fs::directory_iterator(fixture_path("basic", "input")))
    fs::copy_file(entry.path(), fs::path("input") / entry.path().filename());
  // The blank line must not become a warning of its own: the page is expected to show exactly
  // these two items next to each other.
  write_file("diagnostics.txt", "first <warning> & more\n\nsecond warning\n");
  write_file("input/excluded.tsv", "id\treason\nx1\tmissing value\nx2\tmissing value\n");
  fs::create_directory("tables");
  // The two rhat columns hold six cells, of which NA does not count, leaving five. Of these, 1.05
  // and 1.3 lie above 1.01, which gives the "2 of 5" and 40% expected below.
  write_file("tables/probes.tsv",
             "id\tmean_mean\tmean_rhat\tdose_a_vs_b_rhat\np1\t1\t1.0\t1.002\np2\t1\t1.05\tNA\np<3>\t1\t1.3\t0.999\n");
  const std::string page = read_file(write_report(nullptr, "."));
  EXPECT_NE(page.find("probes left out</th><td>2 "), std::string::npos);
  EXPECT_NE(page.find("2 of 5 probe result columns (40%) have an R-hat above 1.01"), std::string::npos);
  // The worst R-hat comes first: the probe with 1.3 stands before the one with 1.05, although the
  // table has them the other way round.
  const std::size_t worst = page.find("<td>p&lt;3&gt;</td><td>mean</td><td class=\"num probe-rhat alert\">1.3</td>");
  EXPECT_NE(worst, std::string::npos);
  EXPECT_LT(worst, page.find("<td>p2</td><td>mean</td><td class=\"num probe-rhat alert\">1.05</td>"));
  const std::size_t warnings = page.find("id=\"warnings\"");
  EXPECT_NE(page.find("<li>first &lt;warning&gt; &amp; more</li><li>second warning</li>", warnings), std::string::npos);
  EXPECT_LT(warnings, page.find("id=\"chains\""));
  EXPECT_NE(page.find("levels (arrays)"), std::string::npos);
  EXPECT_NE(page.find("2 (arrays per group: 8, 8)"), std::string::npos);
  EXPECT_NE(page.find("FDR by Benjamini and Hochberg, level 0.05, a priori null probability 0.9"), std::string::npos);
  EXPECT_NE(page.find("mean expression over the arrays (log2)"), std::string::npos);

  // Without the input files the design is what SUMMARY.vlx says, and the page says why.
  fs::remove_all("input");
  // The second report replaces the first in the same folder. With input gone, the level names and
  // array counts are no longer at hand, so the effect goes by EFFECT01 again.
  const std::string bare = read_file(write_report(nullptr, "."));
  EXPECT_EQ(bare.find("levels (arrays)"), std::string::npos);
  EXPECT_NE(bare.find("Arrays per level are not shown"), std::string::npos);
  EXPECT_NE(bare.find("posterior mean of EFFECT01 (relative to the array average)"), std::string::npos);
}

// VARIANCES.vlx with `shift` added to every draw after the first `from` lines.
void write_second_chain(double shift, int from) {
  // The last line must end in a newline like the others, because the loop moves on from the
  // newline it finds.
  const std::string first = read_file("VARIANCES.vlx");
  std::string out;
  std::size_t start = 0;
  for (int line = 0; start < first.size(); ++line) {
    const std::size_t end = first.find('\n', start);
    const std::string text = first.substr(start, end - start);
    // A line is a row of fields 15 characters wide, one per variance. The rewritten values keep
    // that width and five decimals, so the copy has the layout of the original.
    for (std::size_t field = 0; field + 15 <= text.size(); field += 15) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%15.5f", std::stod(text.substr(field, 15)) + (line >= from ? shift : 0.0));
      out += buffer;
    }
    out += '\n';
    start = end + 1;
  }
  write_file("VARIANCES_chain2.vlx", out);
}

// Moves on by one character after each match, so overlapping matches count separately: "aa" occurs
// twice in "aaa".
int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(HtmlReport, SeveralChainsAreDrawnAndCompared) {
  ScratchDir scratch;
  place_finished_run();
  // A shift of 0 makes the second chain a copy of the first.
  write_second_chain(0.0, 0);
  std::string page = read_file(write_report(nullptr, "."));
  EXPECT_NE(page.find("<th>R-hat</th>"), std::string::npos);
  // Two copies of one chain: split R-hat still compares each chain's halves,
  // so only a component whose halves agree stays below the alarm.
  EXPECT_LT(occurrences(page, "rhat alert"), 3);
  SvgCheck check = check_svgs("report.html");
  ASSERT_TRUE(check.ok) << check.error;
  // Both chains are drawn into the same plot for each component, so the number of plots stays and
  // the lines per plot double.
  for (const SvgMarks* t : plots_titled(check, "trace of the variance of ")) EXPECT_EQ(t->traces, 2);

  write_second_chain(0.5, 100);  // the second chain sits higher once sampling starts
  page = read_file(write_report(nullptr, "."));
  EXPECT_EQ(occurrences(page, "rhat alert"), 3);
}

// `file` is the name the error has to carry, which need not be the only file a breakage affects.
// `apply` is a plain function pointer, so the lambdas in the list cannot capture anything and work
// on the current folder.
struct Breakage {
  const char* name;
  const char* file;
  void (*apply)();
};

void drop_last_line(const std::string& file) {
  std::string text = read_file(file);
  // The search starts before the final newline and finds the one that ends the line before:
  // "a\nb\n" becomes "a\n". With a single line rfind gives npos, npos + 1 is 0, and the whole text
  // goes.
  text.erase(text.rfind('\n', text.size() - 2) + 1);
  write_file(file, text);
}

TEST(HtmlReport, ABrokenResultFileStopsTheReportWithItsName) {
  const std::vector<Breakage> cases = {
      {"missing", "OVERALL_SD.vlx", [] { fs::remove("OVERALL_SD.vlx"); }},
      {"short list", "D_EFFECT02_01vs02.vlx", [] { drop_last_line("D_EFFECT02_01vs02.vlx"); }},
      {"short trace", "VARIANCES.vlx", [] { drop_last_line("VARIANCES.vlx"); }},
      {"not a summary", "SUMMARY.vlx", [] { write_file("SUMMARY.vlx", "hello\n"); }},
      {"probe out of order", "OVERALL_MEANS.vlx",
       [] {
         std::string text = read_file("OVERALL_MEANS.vlx");
         // The 15 characters after the newline are the probe field. Putting in another 15 keeps
         // the columns in place, so the only thing wrong is the number 7 where 2 is due.
         text.replace(text.find("\n              2 ") + 1, 15, "              7");
         write_file("OVERALL_MEANS.vlx", text);
       }},
      {"not a number", "VARIANCES.vlx",
       [] {
         std::string text = read_file("VARIANCES.vlx");
         // Characters 20 to 24 lie inside the second field of the first line, which covers 15 to
         // 29. Five characters replace five, so the line keeps its length and only the number is
         // unreadable.
         text.replace(20, 5, "x.yzw");
         write_file("VARIANCES.vlx", text);
       }},
  };
  for (const Breakage& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that one breakage cannot hide or cause the failure of the
    // next.
    ScratchDir scratch;
    place_finished_run();
    c.apply();
    try {
      write_report(nullptr, ".");
      ADD_FAILURE() << "no error";
    } catch (const VelixError& error) {
      // Only a VelixError is caught. Any other exception leaves the test and fails it, so a broken
      // file must be reported in the program's own way.
      EXPECT_NE(error.file().find(c.file), std::string::npos) << error.what();
    }
    // A failed report must leave no page behind, not even a partial one.
    EXPECT_FALSE(fs::exists("report.html"));
  }
}

// A `velix run` folder of the small matrix case: treatment of three levels,
// the dose as a covariate, the batch fitted as nuisance.
void place_velix_run(const std::string& options = "") {
  MatrixCase().write();
  // The extra options stand before the redirections and so reach velix as arguments. If the run
  // fails, the message shows what it wrote to err.txt. The ASSERT leaves only this helper, not the
  // calling test.
  ASSERT_EQ(shell(std::string(VELIX_BINARY) +
                  " run --expr expr.tsv --samples sheet.tsv --effect treatment=ctl,low,high --covariate dose"
                  " --nuisance batch --burn-in 20 --sampling 200 --upper 0.3 --out run " +
                  options + " > out.txt 2> err.txt"),
            0)
      << read_file("err.txt");
}

TEST(HtmlReport, AVelixRunFolderShowsItsTablesListWithQAndTheValuesOfItsTopProbes) {
  ScratchDir scratch;
  place_velix_run();
  const std::string page = read_file(write_report(nullptr, "run"));
  const SvgCheck check = check_svgs("run/report.html");
  ASSERT_TRUE(check.ok) << check.error;
  const std::pair<std::string, std::string> tables[] = {{"treatment_ctl_vs_low", "treatment: ctl vs. low"},
                                                        {"treatment_ctl_vs_high", "treatment: ctl vs. high"},
                                                        {"treatment_low_vs_high", "treatment: low vs. high"},
                                                        {"dose", "dose (coefficient)"}};
  for (const auto& [name, title] : tables) {
    SCOPED_TRACE(name);
    // Row 0 is the table's header, so rows[r] is the probe of rank r in the loop below.
    const auto rows = tsv_rows(fs::path("run/tables") / (name + ".tsv"));
    int listed = 0;
    for (const auto& row : rows) listed += row[6] == "1";
    // Marks where this contrast begins. The later searches start here, so that the same text in an
    // earlier contrast cannot satisfy them.
    const std::size_t part = page.find("<h3>" + title + " <span class=\"links\"><a href=\"tables/" + name + ".tsv\">");
    ASSERT_NE(part, std::string::npos);
    const SvgMarks* volcano = check.find("volcano plot of " + title);
    ASSERT_NE(volcano, nullptr) << title;
    EXPECT_EQ(volcano->selected, listed);  // the table's list is the page's
    // A plot made from a table knows two kinds of probe, selected and background, which together
    // are the 29 probes of the run. The three kinds of a classic run must stay empty.
    EXPECT_EQ(volcano->selected + volcano->background, 29);
    EXPECT_EQ(volcano->listed + volcano->listed_fdr + volcano->fdr, 0);
    EXPECT_NE(page.find("<strong>" + std::to_string(listed) + " probes listed</strong> by the table", part),
              std::string::npos);
    // The 20 rows of the table's head in its order, each with its q.
    std::size_t at = part;
    for (std::size_t r = 1; r <= 20; ++r) {
      at = page.find("<td class=\"num\">" + std::to_string(r) + "</td><td>" + rows[r][0] + "</td>", at);
      ASSERT_NE(at, std::string::npos) << "row " << r;
      // The q must come before the end of the row found. If it were missing there, the search
      // would stop in a later row or return npos, and neither is smaller than this row's end.
      EXPECT_LT(page.find("<td class=\"num\">" + probability_text(std::stod(rows[r][7])) + "</td>", at),
                page.find("</tr>", at));
    }
  }
  // A strip plot per row, one dot per array: 20 rows of 4 contrasts, 9 arrays.
  int strips = 0, dots = 0;
  for (const SvgMarks& m : check.plots)
    if (m.title.rfind("values of ", 0) == 0) {
      ++strips;
      dots += m.strip;
    }
  EXPECT_EQ(strips, 80);
  EXPECT_EQ(dots, 80 * 9);
  // The covariate's strip plots are scatters against it.
  int against_dose = 0;
  // Each match adds 1. Only the dose contrast is drawn against the covariate, so its 20 rows give
  // 20 plots.
  for (const SvgMarks& m : check.plots) against_dose += m.title.find(" against dose") != std::string::npos;
  EXPECT_EQ(against_dose, 20);
  // The batch is not reported; the probe mean follows the contrasts, folded.
  EXPECT_EQ(page.find("batch: b1 vs. b2"), std::string::npos);
  // The nuisance effect has no contrast on the page but is still named in the text, so a reader
  // learns that it was fitted.
  EXPECT_NE(page.find("sets it): batch."), std::string::npos);
  EXPECT_GT(page.find("<details class=\"folded\" id=\"probe-mean\">"), page.find("tables/dose.tsv</a> <a"));
  // The record of the run and the links to every table.
  EXPECT_NE(page.find("velix run --expr expr.tsv --samples sheet.tsv --effect treatment=ctl,low,high"),
            std::string::npos);
  // The checksum is worked out again from the input file, which ties the page to the exact data of
  // the run.
  EXPECT_NE(page.find(file_sha256("expr.tsv")), std::string::npos);
  for (const char* file : {"tables/probes.tsv", "input/run.txt", "diagnostics.txt"})
    EXPECT_NE(page.find(std::string("<a href=\"") + file + "\">"), std::string::npos) << file;
}

TEST(HtmlReport, TablesInProbeOrderAreRankedByTheirProbabilities) {
  ScratchDir scratch;
  place_velix_run("--sort probe");
  const std::string page = read_file(write_report(nullptr, "run"));
  auto rows = tsv_rows("run/tables/dose.tsv");
  EXPECT_EQ(rows[1][0], "probe_1_at");  // the table in probe order
  // The header has to go before the sort, since std::stod would throw on its label. From here on
  // rows[r - 1] is the probe of rank r.
  rows.erase(rows.begin());
  // Column 4 holds the probability the page ranks by. The stable sort leaves equal values in the
  // table's probe order, and the page must break ties the same way.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return std::stod(a[4]) < std::stod(b[4]); });
  // Starts at the links of the dose table, so that ranks and probes of the other contrasts are not
  // taken for its own.
  std::size_t at = page.find("<a href=\"tables/dose.tsv\">tables/dose.tsv</a> <a");
  ASSERT_NE(at, std::string::npos);
  for (std::size_t r = 1; r <= 20; ++r) {
    at = page.find("<td class=\"num\">" + std::to_string(r) + "</td><td>" + rows[r - 1][0] + "</td>", at);
    ASSERT_NE(at, std::string::npos) << "row " << r;
  }
}

TEST(HtmlReport, ABrokenTableStopsTheReportWithItsNameAndLine) {
  const std::vector<std::pair<std::string, std::string>> breakages = {{"a q that is no number", "x"},
                                                                      {"a probe that is not the run's", "nosuch_at"}};
  for (const auto& [what, cell] : breakages) {
    SCOPED_TRACE(what);
    ScratchDir scratch;
    place_velix_run();
    auto rows = tsv_rows("run/tables/dose.tsv");
    rows[3][what == "a q that is no number" ? 7 : 0] = cell;
    std::string text;
    for (const auto& row : rows) {
      for (std::size_t c = 0; c < row.size(); ++c) text += (c ? "\t" : "") + row[c];
      text += "\n";
    }
    write_file("run/tables/dose.tsv", text);
    // Clears a page that may already be in the folder; otherwise the last check could not show
    // that write_report left none. Without such a file fs::remove simply returns false.
    fs::remove("run/report.html");
    try {
      write_report(nullptr, "run");
      ADD_FAILURE() << "no error";
    } catch (const VelixError& error) {
      EXPECT_EQ(error.file(), "run/tables/dose.tsv");
      EXPECT_NE(std::string(error.what()).find("line 4"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(fs::exists("run/report.html"));
  }
}

TEST(HtmlReport, LabelsOfCrowdedPointsNeverOverlapAndStayInThePlot) {
  // Both axes run from 0 to 1 in a plot 440 wide. Neighbours in the cluster are 0.001 apart, less
  // than half a unit on the page, so the labels cannot all stand beside their points.
  const SvgPlot plot(440, 330, {0.0, 1.0}, {0.0, 1.0});
  std::vector<PointLabel> labels;
  for (int k = 0; k < 40; ++k)  // a dense cluster in the middle, and one at the right edge
    labels.push_back({{0.5 + 0.001 * k, 0.5}, "probe_" + std::to_string(1000 + k) + "_at"});
  // This point, number 40 in the list, lies on the right border, where a label has no room on its
  // right side.
  labels.push_back({{1.0, 0.1}, "edge_at"});
  const std::vector<PlacedLabel> placed = place_labels(plot, labels);
  // Labels that find no free place may be left out, but at least 25 of the 41 must be placed;
  // otherwise an empty result would pass the overlap check.
  EXPECT_GE(placed.size(), 25u);
  EXPECT_EQ(placed.front().label, 0u);
  EXPECT_FALSE(placed.front().leader);  // the first on its point's own line
  bool edge = false;
  for (std::size_t a = 0; a < placed.size(); ++a) {
    const LabelBox& box = placed[a].box;
    EXPECT_GE(box.x0, plot.left());
    EXPECT_LE(box.x1, plot.right());
    EXPECT_GE(box.y0, plot.top());
    EXPECT_LE(box.y1, plot.bottom());
    // Starting at a + 1 compares each pair once and never a box with itself.
    for (std::size_t b = a + 1; b < placed.size(); ++b)
      EXPECT_FALSE(box.overlaps(placed[b].box)) << placed[a].label << " and " << placed[b].label;
    // `edge` stays false if label 40 was left out, so the final check demands both that it was
    // placed and that it stands left of its point.
    if (placed[a].label == 40) edge = placed[a].end;  // left of its point
  }
  EXPECT_TRUE(edge);
}

void replace_in(const std::string& file, const std::string& from, const std::string& to) {
  std::string text = read_file(file);
  const auto at = text.find(from);
  // Without this check a text missing from the fixture would leave the file intact, and the test
  // would fail later for no visible reason. Only the first occurrence is replaced.
  ASSERT_NE(at, std::string::npos) << file << ": " << from;
  text.replace(at, from.size(), to);
  write_file(file, text);
}

// Every count the report reads is checked before it is used: no allocation
// from it, no conversion of a number out of int's range (undefined), and a
// message naming the file and the line.
TEST(HtmlReport, EveryCountIsCheckedBeforeItIsUsed) {
  // `from` is replaced by `to` in `file`, and `message` is a part of the error text. The file
  // named in it can be another one: too many probes in SUMMARY.vlx show only when
  // OVERALL_MEANS.vlx ends early.
  struct Count {
    const char* name;
    const char* file;
    const char* from;
    const char* to;
    const char* message;
  };
  // Some values fit into an int and are still wrong: 400000000 probes are refused because the
  // table ends after 200. The 102 levels and covariates are the one level of effect 1, the 100 put
  // in for effect 2, and the covariate.
  const std::vector<Count> cases = {
      {"probes beyond the table", "SUMMARY.vlx", "Number of probes:       200", "Number of probes: 400000000",
       "OVERALL_MEANS.vlx: invalid input: the file ends after 200 probes; SUMMARY.vlx shows 400000000"},
      {"a count that is not a number", "SUMMARY.vlx", "Number of probes:       200", "Number of probes:       nan",
       "SUMMARY.vlx, line 23: invalid input: the value of \"Number of probes\" is not a number"},
      {"arrays that are not a number", "SUMMARY.vlx", "Data file 01:      8 arrays", "Data file 01:    nan arrays",
       "SUMMARY.vlx, line 24: invalid input: the number of arrays is out of range"},
      {"arrays beyond int", "SUMMARY.vlx", "Data file 02:      8 arrays", "Data file 02:   1e30 arrays",
       "SUMMARY.vlx, line 25: invalid input: the number of arrays is out of range"},
      {"a fraction of an array", "SUMMARY.vlx", "Data file 02:      8 arrays", "Data file 02:    2.5 arrays",
       "SUMMARY.vlx, line 25: invalid input: the number of arrays is out of range"},
      {"levels beyond int", "SUMMARY.vlx", "Discrete effect 02     3 levels", "Discrete effect 02  1e300 levels",
       "SUMMARY.vlx, line 35: invalid input: the number of levels is out of range"},
      {"an effect number that is not a number", "SUMMARY.vlx", "Discrete effect 02     3", "Discrete effect nan     3",
       "SUMMARY.vlx, line 35: invalid input: the effect number is out of range"},
      {"more levels than a run has", "SUMMARY.vlx", "Discrete effect 02     3 levels",
       "Discrete effect 02   100 levels",
       "SUMMARY.vlx: invalid input: the effects have 102 levels and covariates in all; a run has at most 100"},
      {"a listed count beyond int", "D_EFFECT01.vlx", "Number of selected probes:                       95",
       "Number of selected probes:                     1e20",
       "D_EFFECT01.vlx: invalid input: the count after \"Number of selected probes:\" is not one from 0 to 200"},
      {"an FDR count that is not a number", "D_EFFECT01.vlx",
       "Number of selected probes under FDR:", "Number of selected probes under FDR: nan",
       "the count after \"Number of selected probes under FDR:\" is not one from 0 to 200"},
      {"a probe number beyond int", "OVERALL_SD.vlx", "\n              2 ", "\n          1e300 ",
       "OVERALL_SD.vlx, line 13: invalid input: the probe number is not one of the 200 probes of SUMMARY.vlx"},
      {"a listed probe that is not a number", "D_EFFECT02_01vs02.vlx", "PROBE", "",
       "D_EFFECT02_01vs02.vlx: invalid input: no line of column labels"},
  };
  for (const Count& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    place_finished_run();
    replace_in(c.file, c.from, c.to);
    // The fixture is broken by one replacement only, so the message must come from that count and
    // not from a second fault.
    const std::string message = error_of([] { write_report(nullptr, "."); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_FALSE(fs::exists("report.html"));
  }
}

// A value too wide for its field is written as asterisks (a ratio bound of
// 1000, a variance of 1e9): the report reads them and says they are not shown.
TEST(HtmlReport, FieldsOfAsterisksAreReadAndShownAsOutOfRange) {
  ScratchDir scratch;
  place_finished_run();
  // The asterisks fill as many columns as the number they replace, here 10, so the fields after
  // them stay where the reader expects them.
  replace_in("SUMMARY.vlx", "Lower bound for ratio                :  1.500000",
             "Lower bound for ratio                :**********");
  replace_in("SUMMARY.vlx", "Mean:     0.378", "Mean:**********");
  replace_in("SUMMARY.vlx", "Var. hyperpar.:  0.10", "Var. hyperpar.:******");
  // The bound is repeated in the header of each contrast file, so all of them have to change along
  // with the summary.
  for (const std::string& file : contrast_files)
    replace_in(file, "Lower bound for ratio:                     1.500000",
               "Lower bound for ratio:                   **********");
  // One field of 15 characters in one line, hence the "1 draws" expected below. The other draws
  // remain readable.
  replace_in("VARIANCES.vlx", "        1.31016", "***************");  // a sampling draw
  const std::string page = read_file(write_report(nullptr, "."));
  EXPECT_NE(page.find("ratio at least not shown (out of range: written as asterisks)"), std::string::npos);
  // Only the mean was overwritten. The SD beside it is still read and shown, so one wide value
  // does not cost its neighbours.
  EXPECT_NE(page.find("mean not shown (out of range: written as asterisks), SD 0.864"), std::string::npos);
  EXPECT_NE(page.find("normal, scale not shown (too wide for its field), df 4.00"), std::string::npos);
  EXPECT_NE(page.find("not shown: 1 draws out of range (written as asterisks"), std::string::npos) << page;
  // The plots must still be well formed with a draw missing from a trace.
  const SvgCheck check = check_svgs("report.html");
  ASSERT_TRUE(check.ok) << check.error;
}

}  // namespace
}  // namespace velix::testing
