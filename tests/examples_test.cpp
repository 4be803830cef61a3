// Every example under examples/ runs to its end and writes exactly the files
// the manual promises, and the manual and the README name and show only
// example files that exist, as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

const fs::path examples_root = VELIX_EXAMPLES;

// The folders under examples/, the top one included, that hold a params.txt.
std::vector<fs::path> example_folders() {
  std::vector<fs::path> folders;
  if (fs::exists(examples_root / "params.txt")) folders.push_back(examples_root);
  for (const auto& entry : fs::recursive_directory_iterator(examples_root))
    if (entry.is_directory() && fs::exists(entry.path() / "params.txt")) folders.push_back(entry.path());
  return folders;
}

// Copies the files (not the sub-folders) of an example folder here.
void copy_example(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file())
      fs::copy_file(entry.path(), entry.path().filename(), fs::copy_options::overwrite_existing);
}

std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// What a run writes, as the manual describes it: the variance trace and the
// summary always; the four overall tables when the chain has iterations; and
// one contrast file per level, pair of levels or covariate of every effect
// whose output flag is 1.
std::set<std::string> promised_outputs(const AnalysisState& s) {
  std::set<std::string> names = {"VARIANCES.vlx", "SUMMARY.vlx"};
  if (s.burn_in + s.n_sampling > 0)
    names.insert({"OVERALL_MEANS.vlx", "OVERALL_SD.vlx", "OVERALL_PROB.vlx", "OVERALL_RATIOS.vlx"});
  for (int e = 1; e <= s.n_effects; ++e) {
    if (s.effect_output[e] != 1) continue;
    if (e > s.n_discrete) {
      names.insert("C_EFFECT" + two(e) + ".vlx");
    } else if (s.effect_levels[e] == 1) {
      names.insert("D_EFFECT" + two(e) + ".vlx");
    } else {
      for (int i = 1; i < s.effect_levels[e]; ++i)
        for (int j = i + 1; j <= s.effect_levels[e]; ++j)
          names.insert("D_EFFECT" + two(e) + "_" + two(i) + "vs" + two(j) + ".vlx");
    }
  }
  return names;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const fs::path project_root = examples_root.parent_path();
const std::vector<fs::path> documents = {project_root / "docs" / "manual.md", project_root / "README.md"};

// A code block of a document that shows an example file. After a line ending
// in `examples/FILE`: it shows that input file; after a line ending in
// `NAME.vlx`, written in a run of `examples/FOLDER/`: it shows a result file
// of that example. A line "..." in the block stands for lines left out.
struct Shown {
  std::string where;   // document and line, for messages
  std::string file;    // input: path from the project root; output: NAME.vlx
  std::string folder;  // output only: the example folder, as examples/.../
  std::vector<std::string> block;
  bool has_block = false;  // a closed code block follows the caption
};

std::vector<Shown> shown_in_documents() {
  const std::regex output_caption(R"(`([A-Za-z_0-9]+\.vlx)`, written in a run of `(examples/[^`]*)`:\s*$)");
  const std::regex input_caption(R"(`(examples/[^`]*[^/`])`:\s*$)");
  std::vector<Shown> shown;
  for (const fs::path& document : documents) {
    const std::vector<std::string> lines = lines_of(read_file(document));
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      std::smatch m;
      Shown s;
      if (std::regex_search(lines[i], m, output_caption)) {
        s.file = m[1].str();
        s.folder = m[2].str();
        if (s.folder.back() != '/') s.folder += '/';
      } else if (std::regex_search(lines[i], m, input_caption)) {
        s.file = m[1].str();
      } else {
        continue;
      }
      // The block may be indented (inside a list item); its lines lose the
      // indentation of its fence.
      s.where = document.filename().string() + " line " + std::to_string(i + 1);
      std::size_t open = i + 1;
      if (lines[open].find_first_not_of(' ') == std::string::npos && open + 1 < lines.size()) ++open;
      const std::size_t indent = lines[open].find_first_not_of(' ');
      s.has_block = indent != std::string::npos && lines[open].compare(indent, 3, "```") == 0;
      if (s.has_block) {
        const std::string fence = lines[open].substr(0, indent) + "```";
        std::size_t k = open + 1;
        for (; k < lines.size() && lines[k].rfind(fence, 0) != 0; ++k)
          s.block.push_back(lines[k].substr(
              std::min(indent, lines[k].find_first_not_of(' ') == std::string::npos ? lines[k].size() : indent)));
        s.has_block = k < lines.size();
      }
      shown.push_back(s);
    }
  }
  return shown;
}

// Whether `block` shows `file`: without "..." lines it is the whole file;
// otherwise its parts between "..." lines occur in the file in order, the
// first at the top of the file when `anchored` and the block does not begin
// with "...".
bool block_shows(const std::vector<std::string>& block, const std::vector<std::string>& file, bool anchored) {
  if (std::find(block.begin(), block.end(), "...") == block.end()) return block == file;
  std::vector<std::vector<std::string>> parts(1);
  for (const std::string& line : block) {
    if (line == "...")
      parts.emplace_back();
    else
      parts.back().push_back(line);
  }
  std::size_t from = 0;
  for (std::size_t n = 0; n < parts.size(); ++n) {
    const auto& part = parts[n];
    if (part.empty()) continue;
    auto at = std::search(file.begin() + static_cast<long>(from), file.end(), part.begin(), part.end());
    if (at == file.end()) return false;
    if (n == 0 && anchored && at != file.begin()) return false;
    from = static_cast<std::size_t>(at - file.begin()) + part.size();
  }
  return true;
}

std::string relative_folder(const fs::path& folder) {
  std::string name = fs::relative(folder, project_root).generic_string();
  return name.back() == '/' ? name : name + "/";
}

TEST(Examples, EveryExampleRunsAndWritesWhatTheManualSays) {
  const std::vector<fs::path> folders = example_folders();
  ASSERT_GE(folders.size(), 3u) << "examples/ and its sub-folders hold too few cases";
  const std::vector<Shown> shown = shown_in_documents();
  std::set<std::string> ran;
  for (const fs::path& folder : folders) {
    SCOPED_TRACE(folder.string());
    ScratchDir scratch;
    copy_example(folder);
    const std::set<std::string> inputs = files_here();
    auto state = std::make_unique<AnalysisState>();
    const RunResult run = run_here("params.txt", *state);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_NE(run.screen.find(" HAVE A NICE DAY!!!"), std::string::npos);

    std::set<std::string> written;
    for (const std::string& name : files_here())
      if (!inputs.count(name)) written.insert(name);
    EXPECT_EQ(written, promised_outputs(*state));

    // One trace line per iteration; one line per probe in every overall table.
    EXPECT_EQ(lines_of(read_file("VARIANCES.vlx")).size(),
              static_cast<std::size_t>(state->burn_in + state->n_sampling));
    for (const char* table : {"OVERALL_MEANS.vlx", "OVERALL_SD.vlx", "OVERALL_PROB.vlx", "OVERALL_RATIOS.vlx"}) {
      const std::vector<std::string> lines = lines_of(read_file(table));
      ASSERT_FALSE(lines.empty()) << table;
      const std::string last_probe = std::to_string(state->n_probes);
      EXPECT_EQ(lines.back().substr(0, 15), std::string(15 - last_probe.size(), ' ') + last_probe) << table;
    }
    EXPECT_EQ(lines_of(read_file("SUMMARY.vlx")).back(), " HAVE A NICE DAY!!!!!");

    // The result files the documents show from this example are as shown.
    const std::string name = relative_folder(folder);
    ran.insert(name);
    for (const Shown& s : shown) {
      if (s.folder != name || !s.has_block) continue;
      EXPECT_TRUE(block_shows(s.block, lines_of(read_file(s.file)), false))
          << s.where << " shows " << s.file << " of " << name << " otherwise than a run writes it";
    }
  }
  for (const Shown& s : shown) {
    EXPECT_TRUE(s.has_block) << s.where << ": a caption without a closed code block after it";
    if (!s.folder.empty()) {
      EXPECT_TRUE(ran.count(s.folder)) << s.where << ": " << s.folder << " is not an example";
    }
  }
}

TEST(Examples, DocumentsNameOnlyExampleFilesThatExist) {
  const std::regex path_pattern(R"(examples/[A-Za-z0-9_./-]*[A-Za-z0-9_/-])");
  for (const fs::path& document : documents) {
    const std::string text = read_file(document);
    ASSERT_FALSE(text.empty()) << document;
    for (std::sregex_iterator it(text.begin(), text.end(), path_pattern), end; it != end; ++it)
      EXPECT_TRUE(fs::exists(project_root / it->str()))
          << document.filename() << " names " << it->str() << ", which does not exist";
  }
}

// Every caption of a result file is one the parser sees (it must stand on
// one line), so that no excerpt goes unchecked.
TEST(Examples, EveryResultCaptionIsSeen) {
  const std::vector<Shown> shown = shown_in_documents();
  for (const fs::path& document : documents) {
    const std::string text = read_file(document);
    long written = 0;
    for (std::size_t at = 0; (at = text.find("written in a run of", at)) != std::string::npos; ++at) ++written;
    const std::string name = document.filename().string();
    const long seen = std::count_if(shown.begin(), shown.end(), [&](const Shown& s) {
      return !s.folder.empty() && s.where.rfind(name + " ", 0) == 0;
    });
    EXPECT_EQ(seen, written) << name << ": a result caption the test cannot read";
  }
}

TEST(Examples, DocumentsShowExampleInputFilesAsTheyAre) {
  int inputs = 0;
  for (const Shown& s : shown_in_documents()) {
    if (!s.folder.empty() || !s.has_block) continue;
    ++inputs;
    EXPECT_TRUE(block_shows(s.block, lines_of(read_file(project_root / s.file)), true))
        << s.where << " shows " << s.file << " otherwise than it is";
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace velix::testing
