// The sample sheet: one row per sample, its name in the first column and its
// factors and covariates in named columns.
#pragma once

#include <string>
#include <vector>

namespace velix {

struct SampleSheet {
  std::string file;
  std::vector<std::string> columns;             // the header row's names
  std::vector<std::string> samples;             // the first cell of every row
  std::vector<int> lines;                       // the file line of every row
  std::vector<std::vector<std::string>> cells;  // [row][column], as many as the header

  // The column of that name, or -1.
  int column(const std::string& name) const;
};

// Reads and checks the sheet: every row as long as the header, no sample
// named twice or left unnamed, no column name given twice.
SampleSheet read_sample_sheet(const std::string& file);

// Whether a cell stands for a missing value: empty, NA, NaN or null, in any case.
bool is_missing_cell(const std::string& cell);

}  // namespace velix
