// The documents' one command for examples/matrix/ runs as written, and what
// they show of its output is what it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/results_tables.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

const fs::path project_root = fs::path(VELIX_EXAMPLES).parent_path();
const std::vector<fs::path> documents = {project_root / "README.md", project_root / "docs" / "manual.md",
                                         project_root / "examples" / "matrix" / "README.md"};
const std::string command_start = "build/velix run ";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string trimmed(const std::string& line) {
  const std::size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? "" : line.substr(first);
}

struct Excerpt {
  std::string where, shown;  // shown: a path under velix-results/, or "standard output"
  std::vector<std::string> block;
};

// The code block after every caption "`NAME`, as the command writes it:",
// its lines without the fence's indentation.
std::vector<Excerpt> excerpts(const fs::path& document) {
  const std::regex caption(R"(`([^`]+)`, as the command writes it:\s*$)");
  const std::vector<std::string> lines = lines_of(read_file(document));
  std::vector<Excerpt> found;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_search(lines[i], m, caption)) continue;
    Excerpt e{document.filename().string() + " line " + std::to_string(i + 1), m[1].str(), {}};
    std::size_t open = i + 1;
    while (open < lines.size() && trimmed(lines[open]).empty()) ++open;
    const std::size_t indent = open < lines.size() ? lines[open].find("```") : std::string::npos;
    EXPECT_NE(indent, std::string::npos) << e.where << ": no code block after the caption";
    if (indent == std::string::npos) continue;
    for (std::size_t k = open + 1; k < lines.size() && trimmed(lines[k]) != "```"; ++k)
      e.block.push_back(lines[k].size() >= indent ? lines[k].substr(indent) : trimmed(lines[k]));
    found.push_back(e);
  }
  return found;
}

// Whether the block's pieces between "..." lines occur in `file` in order,
// the first at the top unless the block starts with "...".
bool shows(const std::vector<std::string>& block, const std::vector<std::string>& file) {
  std::vector<std::vector<std::string>> pieces(1);
  for (const std::string& line : block) {
    if (line == "...")
      pieces.emplace_back();
    else
      pieces.back().push_back(line);
  }
  auto from = file.begin();
  for (std::size_t n = 0; n < pieces.size(); ++n) {
    if (pieces[n].empty()) continue;
    const auto at = std::search(from, file.end(), pieces[n].begin(), pieces[n].end());
    if (at == file.end() || (n == 0 && at != file.begin())) return false;
    from = at + static_cast<long>(pieces[n].size());
  }
  return pieces.size() > 1 || pieces[0] == file;
}

TEST(RunExample, TheDocumentedCommandRunsAndWritesWhatTheDocumentsShow) {
  std::string command;
  for (const fs::path& document : documents)
    for (const std::string& line : lines_of(read_file(document))) {
      const std::string text = trimmed(line);
      if (text.rfind(command_start, 0) != 0) continue;
      if (command.empty()) command = text;
      EXPECT_EQ(text, command) << document << " shows another command";
    }
  ASSERT_FALSE(command.empty()) << "no document shows the command";

  ScratchDir scratch;
  fs::create_directories("examples/matrix");
  for (const char* file : {"expression.tsv", "samples.tsv"})
    fs::copy_file(project_root / "examples" / "matrix" / file, fs::path("examples/matrix") / file);
  const std::string run =
      std::string(VELIX_BINARY) + " " + command.substr(command_start.size() - 4) + " > out.txt 2> err.txt < /dev/null";
  const int status = std::system(run.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file("err.txt");
  // The example draws no warning: under the residual prior shared by its
  // probes q keeps its level on 12 arrays.
  EXPECT_EQ(read_file("velix-results/diagnostics.txt"), "");
  EXPECT_EQ(check_tables("velix-results"), 4);

  int checked = 0;
  for (const fs::path& document : documents)
    for (const Excerpt& e : excerpts(document)) {
      const std::string file = e.shown == "standard output" ? "out.txt" : e.shown;
      ASSERT_TRUE(e.shown == "standard output" || e.shown.rfind("velix-results/", 0) == 0) << e.where;
      EXPECT_TRUE(shows(e.block, lines_of(read_file(file)))) << e.where << " shows " << e.shown << " otherwise";
      ++checked;
    }
  EXPECT_GE(checked, 3);
}

}  // namespace
}  // namespace velix::testing
