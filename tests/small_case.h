// A small valid input case, written line by line, for tests that change one
// line of it: 2 data files of 4 arrays, 3 probes, a one-level and a two-level
// effect, one covariate with a normal prior, two residual groups, FDR on.
#pragma once

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace velix::testing {

struct SmallCase {
  std::vector<std::string> params = {
      "2", "a.txt",  "4",         "b.txt", "4",          "3",      "model.txt", "2", "1 1 1.0 4.0", "2 1 0.5 4.0",
      "1", "Normal", "1 0.1 4.0", "2",     "0.05 1.5 1", "FDR-BH", "0.05 0.9",  "2", "10",
  };
  std::vector<std::string> model = {
      "1 1 0.5 1", "1 2 0.3 1", "1 1 -0.2 1", "1 2 0.1 1", "1 1 0.4 2", "1 2 -0.3 2", "1 1 0.2 2", "1 2 0.6 2",
  };
  std::vector<std::string> a = {"8.1 8.3 7.9 8.6", "5.2 5.0 5.4 5.1", "9.9 10.3 10.1 10.4"};
  std::vector<std::string> b = {"8.2 8.8 8.0 8.5", "5.3 5.6 5.1 5.2", "10.0 10.6 10.2 10.3"};

  static std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }
  void write() const {
    write_file("params.txt", joined(params));
    write_file("model.txt", joined(model));
    write_file("a.txt", joined(a));
    write_file("b.txt", joined(b));
  }
};

}  // namespace velix::testing
