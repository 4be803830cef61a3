// A small expression matrix and sample sheet for the tests of `velix run`,
// held as cells so that a test can change one of them: 9 samples of the
// sheet (treatment ctl/low/high, batch b1/b2, a dose) and one more matrix
// column, "spare", that the sheet leaves out; 30 probes, one with NA.
#pragma once

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace velix::testing {

struct MatrixCase {
  std::vector<std::vector<std::string>> matrix;  // header row first
  std::vector<std::vector<std::string>> sheet;   // header row first

  MatrixCase() {
    const char* columns[] = {"M1", "M2", "M3", "spare", "M4", "M5", "M6", "M7", "M8", "M9"};
    matrix.push_back({"ID"});
    for (const char* c : columns) matrix[0].push_back(c);
    unsigned state = 12345;
    for (int p = 1; p <= 30; ++p) {
      std::vector<std::string> row = {"probe_" + std::to_string(p) + "_at"};
      for (int a = 0; a < 10; ++a) {
        state = state * 1103515245u + 12345u;
        const double value = 6.0 + p % 7 + (a % 3 == 1 && p % 4 == 0 ? 1.5 : 0.0) + (state >> 16) % 100 / 200.0;
        row.push_back(std::to_string(value).substr(0, 6));
      }
      matrix.push_back(row);
    }
    matrix[5][2] = "NA";
    sheet = {{"sample", "treatment", "batch", "dose"},
             {"M3", "high", "b1", "2"},
             {"M1", "ctl", "b1", "0.5"},
             {"M2", "low", "b1", "1"},
             {"M6", "high", "b2", "2.5"},
             {"M4", "ctl", "b2", "0"},
             {"M5", "low", "b2", "1.5"},
             {"M9", "high", "b2", "3"},
             {"M7", "ctl", "b1", "0.25"},
             {"M8", "low", "b2", "1"}};
  }

  static std::string joined(const std::vector<std::vector<std::string>>& rows, char separator = '\t') {
    std::string text;
    for (const auto& row : rows) {
      for (std::size_t c = 0; c < row.size(); ++c) text += (c ? std::string(1, separator) : "") + row[c];
      text += "\n";
    }
    return text;
  }
  void write(const std::string& matrix_file = "expr.tsv", const std::string& sheet_file = "sheet.tsv") const {
    write_file(matrix_file, joined(matrix));
    write_file(sheet_file, joined(sheet));
  }
};

}  // namespace velix::testing
