// Helpers of the report tests: a finished run laid out in the working
// directory, the program and scripts started as a user starts them, and the
// marks of every SVG of a report counted by tests/svg_check.py.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace velix::testing {

// Exit status of a shell command (-1 when it did not exit).
inline int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The classic run of the `basic` fixture, finished, in the working directory:
// its input files and the .vlx files it wrote.
inline void place_finished_run() {
  copy_fixture("basic", "input");
  copy_fixture("basic", "expected");
  std::filesystem::remove("screen.txt");
}

// The integer after `label` in a result file's header ("Number of selected probes:").
inline int header_count(const std::string& file, const std::string& label) {
  const std::string text = read_file(file);
  const auto at = text.find(label);
  if (at == std::string::npos) return -1;
  return std::atoi(text.c_str() + at + label.size());
}

struct SvgMarks {
  std::string title;
  int listed_fdr = 0, listed = 0, fdr = 0, background = 0, labels = 0, cells = 0, traces = 0, selected = 0, strip = 0;
};

// Every SVG of `report` parsed as XML; `ok` is false (and `error` says why)
// when one is not well-formed.
struct SvgCheck {
  bool ok = false;
  std::string error;
  std::vector<SvgMarks> plots;
  const SvgMarks* find(const std::string& title) const {
    for (const SvgMarks& p : plots)
      if (p.title == title) return &p;
    return nullptr;
  }
};

inline SvgCheck check_svgs(const std::string& report) {
  SvgCheck check;
  const std::string script = std::string(VELIX_FIXTURES) + "/../svg_check.py";
  check.ok = shell("python3 " + script + " " + report + " > svg.txt 2> svg-error.txt") == 0;
  check.error = read_file("svg-error.txt");
  std::istringstream lines(read_file("svg.txt"));
  for (std::string line; std::getline(lines, line);) {
    SvgMarks m;
    std::istringstream fields(line);
    std::getline(fields, m.title, '\t');
    fields >> m.listed_fdr >> m.listed >> m.fdr >> m.background >> m.labels >> m.cells >> m.traces >> m.selected >>
        m.strip;
    check.plots.push_back(m);
  }
  return check;
}

}  // namespace velix::testing
