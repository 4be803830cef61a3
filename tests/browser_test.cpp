// The example's report in a real browser: headless chromium draws it without a
// console message, and the screenshot shows the page, not a blank one.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/report_checks.h"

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
        " --virtual-time-budget=5000 --window-size=1280,2400 --screenshot=" + shot.string() + " 'file://" +
        fs::absolute(report).string() + "' > browser.txt 2>&1");
  const std::string log = read_file("browser.txt");
  EXPECT_EQ(log.find(":CONSOLE"), std::string::npos) << log;

  const Image image = decode_png(read_file(shot));
  ASSERT_EQ(image.width, 1280) << log;
  ASSERT_EQ(image.height, 2400);
  // The page's dark header band at the top, and below it a page that is
  // mostly white with text and plots on it.
  const auto& corner = image.at(5, 5);
  EXPECT_LT(corner[0] + corner[1] + corner[2], 3 * 100);
  std::size_t inked = 0, red = 0;
  for (int y = 120; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const auto& p = image.at(x, y);
      inked += p[0] + p[1] + p[2] < 3 * 200;
      red += p[0] > 150 && p[1] < 60 && p[2] < 70;  // dots of listed probes in the FDR set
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

TEST(Browser, TheReportOfVelixRunOnTheMatrixExampleIsDrawnWithoutConsoleMessages) {
  if (!fs::exists(chromium)) GTEST_SKIP() << "chromium is not installed";
  ScratchDir scratch;
  const std::string matrix = std::string(VELIX_EXAMPLES) + "/matrix/";
  ASSERT_EQ(shell(std::string(VELIX_BINARY) + " run --expr " + matrix + "expression.tsv --samples " + matrix +
                  "samples.tsv --effect treatment=control,drugA,drugB --effect batch --burn-in 200 --sampling 1000" +
                  " --out results > screen.txt 2> err.txt"),
            0)
      << read_file("err.txt");
  expect_drawn("results/report.html");
}

}  // namespace
}  // namespace velix::testing
