// The reports of the examples in a real browser: headless chromium draws them
// without a console message, the screenshot shows the page, not a blank one,
// and the page the browser builds ranks each contrast as its table does, with
// q, a strip plot per top probe and the run's record.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/run_record.h"
#include "core/sha256.h"
#include "html/html_text.h"
#include "tests/report_checks.h"
#include "tests/results_tables.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* chromium = "/usr/bin/chromium";

struct Image {
  int width = 0, height = 0;
  std::vector<std::array<std::uint8_t, 3>> pixels;  // row by row
  const std::array<std::uint8_t, 3>& at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

std::uint32_t big_endian(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// An 8-bit RGB or RGBA PNG, not interlaced, as chromium writes its screenshots.
Image decode_png(const std::string& file) {
  Image image;
  if (file.size() < 8 || file.compare(1, 3, "PNG") != 0) return image;
  std::string compressed;
  int channels = 0;
  for (std::size_t at = 8; at + 8 <= file.size();) {
    const std::uint32_t length = big_endian(file, at);
    const std::string type = file.substr(at + 4, 4);
    if (type == "IHDR") {
      image.width = static_cast<int>(big_endian(file, at + 8));
      image.height = static_cast<int>(big_endian(file, at + 12));
      channels = file[at + 17] == 6 ? 4 : file[at + 17] == 2 ? 3 : 0;
      if (file[at + 16] != 8 || file[at + 20] != 0) channels = 0;
    } else if (type == "IDAT") {
      compressed += file.substr(at + 8, length);
    }
    at += 12 + length;
  }
  if (channels == 0) return {};
  const std::size_t stride = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(channels);
  std::vector<std::uint8_t> raw((stride + 1) * static_cast<std::size_t>(image.height));
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()) != Z_OK)
    return {};
  std::vector<std::uint8_t> previous(stride, 0), row(stride);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* line = raw.data() + static_cast<std::size_t>(y) * (stride + 1);
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= static_cast<std::size_t>(channels) ? row[i - static_cast<std::size_t>(channels)] : 0;
      const int b = previous[i],
                c = i >= static_cast<std::size_t>(channels) ? previous[i - static_cast<std::size_t>(channels)] : 0;
      const int predictor = line[0] == 1   ? a
                            : line[0] == 2 ? b
                            : line[0] == 3 ? (a + b) / 2
                            : line[0] == 4 ? paeth(a, b, c)
                                           : 0;
      row[i] = static_cast<std::uint8_t>(line[1 + i] + predictor);
    }
    for (int x = 0; x < image.width; ++x)
      image.pixels.push_back({row[static_cast<std::size_t>(x * channels)],
                              row[static_cast<std::size_t>(x * channels + 1)],
                              row[static_cast<std::size_t>(x * channels + 2)]});
    previous = row;
  }
  return image;
}

// Renders `report` headless and checks what the browser drew.
void expect_drawn(const fs::path& report) {
  const fs::path shot = fs::absolute(report).parent_path() / "shot.png";
  shell(std::string(chromium) +
        " --headless --no-sandbox --disable-gpu --hide-scrollbars --enable-logging=stderr --v=0" +
        " --virtual-time-budget=5000 --window-size=1280,4000 --screenshot=" + shot.string() + " 'file://" +
        fs::absolute(report).string() + "' > browser.txt 2>&1");
  const std::string log = read_file("browser.txt");
  EXPECT_EQ(log.find(":CONSOLE"), std::string::npos) << log;

  const Image image = decode_png(read_file(shot));
  ASSERT_EQ(image.width, 1280) << log;
  ASSERT_EQ(image.height, 4000);
  // The page's dark header band at the top, and below it a page that is
  // mostly white with text and plots on it.
  const auto& corner = image.at(5, 5);
  EXPECT_LT(corner[0] + corner[1] + corner[2], 3 * 100);
  std::size_t inked = 0, red = 0;
  for (int y = 120; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const auto& p = image.at(x, y);
      inked += p[0] + p[1] + p[2] < 3 * 200;
      red += p[0] > 150 && p[1] < 60 && p[2] < 70;  // dots of the listed probes
    }
  const double share = static_cast<double>(inked) / (static_cast<double>(image.width) * (image.height - 120));
  EXPECT_GT(share, 0.01);
  EXPECT_LT(share, 0.5);
  EXPECT_GT(red, 200u);
}

TEST(Browser, TheClassicExamplesReportIsDrawnWithoutConsoleMessages) {
  if (!fs::exists(chromium)) GTEST_SKIP() << "chromium is not installed";
  ScratchDir scratch;
  fs::copy(VELIX_EXAMPLES, ".", fs::copy_options::recursive);
  ASSERT_EQ(shell(std::string(VELIX_BINARY) + " params.txt > screen.txt 2> err.txt"), 0);
  ASSERT_EQ(shell(std::string(VELIX_BINARY) + " report . > report-screen.txt"), 0);
  expect_drawn("report.html");
}

// The page as the browser builds it from `report`.
std::string browser_dom(const fs::path& report) {
  shell(std::string(chromium) +
        " --headless --no-sandbox --disable-gpu --virtual-time-budget=5000 --dump-dom 'file://" +
        fs::absolute(report).string() + "' > dom.html 2> dom-log.txt");
  return read_file("dom.html");
}

int count(const std::string& text, const std::string& what, std::size_t from = 0, std::size_t to = std::string::npos) {
  int n = 0;
  for (std::size_t at = text.find(what, from); at != std::string::npos && at < to; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every contrast table of `folder` heads its part of the page in its own
// order, with its q, and each of those rows has a strip plot of the arrays'
// values; the page shows the run's record. `checked` counts the contrasts.
void expect_ranked_as_the_tables(const fs::path& folder, const std::string& dom, int arrays, int& checked) {
  for (const auto& entry : fs::directory_iterator(folder / "tables")) {
    const std::string name = entry.path().filename().string();
    if (name == "probes.tsv") continue;
    SCOPED_TRACE(name);
    ++checked;
    const std::size_t part = dom.find("<a href=\"tables/" + name + "\">tables/" + name + "</a> <a href=");
    ASSERT_NE(part, std::string::npos);
    const std::size_t end = dom.find("</article>", part);
    const auto rows = tsv_rows(entry.path());
    ASSERT_GT(rows.size(), 21u);
    ASSERT_EQ(rows[0][7], "q");
    std::size_t at = dom.find("<tbody>", part);
    for (std::size_t r = 1; r <= 20; ++r) {
      const std::string cells =
          "<td class=\"num\">" + std::to_string(r) + "</td><td>" + escape_markup(rows[r][0]) + "</td>";
      at = dom.find(cells, at);
      ASSERT_LT(at, end) << "row " << r << ": " << rows[r][0];
      const std::size_t row_end = dom.find("</tr>", at);
      EXPECT_LT(dom.find("<td class=\"num\">" + probability_text(std::stod(rows[r][7])) + "</td>", at), row_end)
          << "the q of row " << r;
      const std::size_t strip = dom.find("<svg", at);
      ASSERT_LT(strip, row_end) << "no strip plot in row " << r;
      const std::size_t strip_end = dom.find("</svg>", strip);
      // One dot per array, in one path per level.
      int dots = 0;
      for (std::size_t path = dom.find("class=\"strip-dot", strip); path < strip_end;
           path = dom.find("class=\"strip-dot", path + 1)) {
        const std::size_t d = dom.find(" d=\"", path) + 4;  // the browser writes the path as <path ...></path>
        dots += count(dom.substr(d, dom.find('"', d) - d), "h0");
      }
      EXPECT_EQ(dots, arrays) << "row " << r;
    }
  }
  const auto record = read_run_record(folder / "input" / "run.txt");
  ASSERT_TRUE(record);
  EXPECT_NE(dom.find(escape_markup(record->command)), std::string::npos);
  EXPECT_NE(dom.find(record->files.at(0).sha256), std::string::npos);
  EXPECT_NE(dom.find(">" + std::to_string(record->files.at(0).bytes) + "<"), std::string::npos);
  EXPECT_NE(dom.find("velix " + record->version + ", seed 5489"), std::string::npos);
}

const std::string example_matrix = std::string(VELIX_EXAMPLES) + "/matrix/";

// `velix run` on the example matrix with the given model; its report.
fs::path run_example(const std::string& model) {
  EXPECT_EQ(
      shell(std::string(VELIX_BINARY) + " run --expr " + example_matrix + "expression.tsv --samples " + example_matrix +
            "samples.tsv " + model + " --burn-in 200 --sampling 1000" + " --out results > screen.txt 2> err.txt"),
      0)
      << read_file("err.txt");
  return "results/report.html";
}

TEST(Browser, TheReportOfVelixRunOnTheMatrixExampleIsRankedAsItsTables) {
  if (!fs::exists(chromium)) GTEST_SKIP() << "chromium is not installed";
  ScratchDir scratch;
  const fs::path report = run_example("--effect treatment=control,drugA,drugB --effect batch");
  expect_drawn(report);
  const std::string dom = browser_dom(report);
  int contrasts = 0;
  expect_ranked_as_the_tables("results", dom, 12, contrasts);
  EXPECT_EQ(contrasts, 4);  // three level pairs and batch A vs. B
  // The contrasts asked for first, the probe mean folded after them.
  const std::size_t mean = dom.find("<details class=\"folded\" id=\"probe-mean\">");
  ASSERT_NE(mean, std::string::npos);
  EXPECT_GT(mean, dom.rfind("tables/batch_A_vs_B.tsv</a> <a href="));
  EXPECT_NE(dom.find("D_EFFECT01.vlx</a></span></h3>", mean), std::string::npos);
}

TEST(Browser, AThreeLevelRunWithANuisanceBatchReportsTheTreatmentOnly) {
  if (!fs::exists(chromium)) GTEST_SKIP() << "chromium is not installed";
  ScratchDir scratch;
  const fs::path report = run_example("--effect treatment=control,drugA,drugB --nuisance batch");
  expect_drawn(report);
  const std::string dom = browser_dom(report);
  int contrasts = 0;
  expect_ranked_as_the_tables("results", dom, 12, contrasts);
  EXPECT_EQ(contrasts, 3);
  EXPECT_EQ(dom.find("batch: A vs. B"), std::string::npos);
  EXPECT_NE(dom.find("Fitted but not reported (output flag 0, as <code>velix run --nuisance</code> sets it): batch."),
            std::string::npos);
  // The headline counts each contrast's list as its table marks it.
  for (const char* name : {"treatment_control_vs_drugA", "treatment_control_vs_drugB", "treatment_drugA_vs_drugB"}) {
    int listed = 0;
    for (const auto& row : tsv_rows(fs::path("results/tables") / (std::string(name) + ".tsv"))) listed += row[6] == "1";
    const std::size_t row = dom.find("<a href=\"tables/" + std::string(name) + ".tsv\">");
    ASSERT_NE(row, std::string::npos) << name;
    const std::size_t start = dom.rfind("<tr>", row);
    EXPECT_NE(dom.substr(start, row - start).find("<td class=\"num\">" + std::to_string(listed) + "</td>"),
              std::string::npos)
        << name;
  }
}

}  // namespace
}  // namespace velix::testing
