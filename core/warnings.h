// Warnings: what may mislead in a run that goes on. Each is shown on standard
// error the moment it is found, as "velix: warning: TEXT" on one line, and kept
// so that a run's diagnostics file and report can list them all.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace velix {

class WarningLog {
 public:
  // Shows and keeps one warning; `text` names the file and line where it applies.
  void add(std::string text);
  const std::vector<std::string>& all() const { return texts_; }
  // Where warnings are shown (standard error unless a test says otherwise);
  // nullptr keeps them without showing them.
  void show_on(std::FILE* sink) { sink_ = sink; }

 private:
  std::vector<std::string> texts_;
  std::FILE* sink_ = stderr;
};

}  // namespace velix
