// Helpers of the test suite: a scratch working directory, small files, and
// whole runs of the program inside the test process.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "core/analysis_state.h"
#include "driver/run.h"

namespace velix::testing {

// A fresh directory that is the working directory while the object lives.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_, previous_;
};

void write_file(const std::string& name, const std::string& text);
std::string read_file(const std::filesystem::path& name);
// A result file but SUMMARY.vlx's clock lines (start, end, CPU time).
std::string without_clock(const std::filesystem::path& file);
// The arguments of the classic command that the note at the end of a
// velix run's params.txt gives for running it again; empty without the note.
std::string replay_arguments(const std::filesystem::path& params);
// The names of the files in the working directory.
std::set<std::string> files_here();
// Copies every file of a fixture folder (tests/fixtures/NAME/SUB) here.
void copy_fixture(const std::string& name, const std::string& sub = "input");
std::filesystem::path fixture_path(const std::string& name, const std::string& sub);

// The message of the VelixError that `work` throws; empty when it throws none.
std::string error_of(const std::function<void()>& work);

struct RunResult {
  bool ok = false;
  std::string error;   // the message of a failed run
  std::string screen;  // what the run wrote on the screen
};

// Runs the whole program here with `answer` typed at the prompt.
RunResult run_here(const std::string& answer, AnalysisState& state, const RunOptions& options = {});
RunResult run_here(const std::string& answer, const RunOptions& options = {});

}  // namespace velix::testing
