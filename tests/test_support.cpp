/*
 * Gives tests a private working directory, file helpers, and whole program runs whose input and
 * output stay in memory. Relative names resolve against the process's working directory, so a
 * ScratchDir has to be alive before a test writes files or copies a fixture. That directory is
 * shared by the whole process, and nested ScratchDir objects must end in reverse order.
 */
#include "tests/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "core/velix_error.h"

namespace velix::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() : previous_(fs::current_path()) {
  // mkdtemp overwrites the six X's in place, so the string must be writable and afterwards holds
  // the real name.
  std::string pattern = (fs::temp_directory_path() / "velix-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch directory");
  path_ = pattern;
  fs::current_path(path_);
}

ScratchDir::~ScratchDir() {
  // The error_code overloads keep the destructor from throwing; the process steps out before its
  // directory is removed.
  std::error_code ignored;
  fs::current_path(previous_, ignored);
  fs::remove_all(path_, ignored);
}

void write_file(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary);
  out << text;
}

std::string read_file(const fs::path& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string without_clock(const fs::path& file) {
  std::istringstream in(read_file(file));
  std::string kept;
  // rfind with position 0 matches only at the start of a line. A last line without a newline gains
  // one.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(" Starting ", 0) != 0 && line.rfind(" End ", 0) != 0 && line.rfind(" CPU-time", 0) != 0)
      kept += line + "\n";
  return kept;
}

std::string replay_arguments(const fs::path& params) {
  const std::string text = read_file(params);
  const std::string note = "To run this analysis again, here: velix ";
  const std::size_t at = text.find(note);
  if (at == std::string::npos) return "";
  const std::size_t from = at + note.size();
  // Without a closing newline the count is still larger than the rest, and substr stops at the end
  // of the text.
  return text.substr(from, text.find('\n', from) - from);
}

std::set<std::string> files_here() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::current_path())) names.insert(entry.path().filename().string());
  return names;
}

fs::path fixture_path(const std::string& name, const std::string& sub) { return fs::path(VELIX_FIXTURES) / name / sub; }

void copy_fixture(const std::string& name, const std::string& sub) {
  // Not recursive: a fixture folder must hold plain files only, since copy_file throws on a
  // directory.
  for (const auto& entry : fs::directory_iterator(fixture_path(name, sub)))
    fs::copy_file(entry.path(), entry.path().filename(), fs::copy_options::overwrite_existing);
}

RunResult run_here(const std::string& answer, AnalysisState& state, const RunOptions& options) {
  // The stream reads straight from this buffer, so it is declared first and destroyed last.
  std::string typed = answer + "\n";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> keyboard(fmemopen(typed.data(), typed.size(), "r"), std::fclose);
  char* screen_text = nullptr;
  std::size_t screen_size = 0;
  std::FILE* screen = open_memstream(&screen_text, &screen_size);
  RunResult result;
  try {
    run_analysis(state, keyboard.get(), screen, options);
    result.ok = true;
  } catch (const VelixError& error) {
    // ok keeps its default of false, and text written before the failure is still collected below.
    result.error = error.what();
  }
  // Closing flushes the stream and settles the pointer and size, so both are read only afterwards;
  // the buffer is then ours to free.
  std::fclose(screen);
  result.screen.assign(screen_text, screen_size);
  std::free(screen_text);
  return result;
}

RunResult run_here(const std::string& answer, const RunOptions& options) {
  auto state = std::make_unique<AnalysisState>();
  return run_here(answer, *state, options);
}

std::string error_of(const std::function<void()>& work) {
  try {
    work();
  } catch (const VelixError& error) {
    return error.what();
  }
  return "";
}

}  // namespace velix::testing
