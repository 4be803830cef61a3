// The sample sheet: one row per sample, its name in the first column (or the
// column --sample-column names) and its factors and covariates in named
// columns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velix {

struct SampleSheet {
  std::string file;
  std::vector<std::string> columns;             // the header row's names
  int sample_column = 0;                        // the column of the sample names
  std::vector<std::string> samples;             // the sample name of every row
  std::vector<int> lines;                       // the file line of every row
  std::vector<std::vector<std::string>> cells;  // [row][column], as many as the header
  std::vector<std::string> left_out;            // samples that the run's level lists leave out

  // The column of that name other than the sample names', or -1.
  int column(const std::string& name) const;
  // "column C" as messages name the sample names' column.
  std::string sample_column_text() const;
};

// Reads and checks the sheet: every row as long as the header, no sample
// named twice or left unnamed, no column name given twice. The sample names
// are in the column `sample_column` names, or the first where it is empty.
SampleSheet read_sample_sheet(const std::string& file, const std::string& sample_column = "");

// Whether a cell stands for a missing value: empty, NA, NaN or null, in any case.
bool is_missing_cell(std::string_view cell);

}  // namespace velix
