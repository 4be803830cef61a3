// The expression matrix: a header row of sample names, then one row per
// probe, its ID and one value per sample. The samples of the sample sheet are
// the arrays of the run, in the order of the matrix's columns.
#pragma once

#include <string>
#include <vector>

#include "core/unfilled_allocator.h"
#include "matrix/sample_sheet.h"

namespace velix {

struct ExcludedProbe {
  std::string id, reason;
};

struct ExpressionMatrix {
  std::string file;
  std::vector<std::string> array_samples;                 // [array - 1]: the sample's name
  std::vector<int> sheet_rows;                            // [array - 1]: its row of the sample sheet
  int unlisted_columns = 0;                               // matrix samples the sheet does not list
  std::vector<std::string> probe_ids;                     // the analysed probes, in file order
  std::vector<double, UnfilledAllocator<double>> values;  // [probe][array], probe by probe
  std::vector<ExcludedProbe> excluded;                    // the probes left out, in file order
  int probes_read = 0;

  int n_arrays() const { return static_cast<int>(array_samples.size()); }
  int n_probes() const { return static_cast<int>(probe_ids.size()); }
  double value(int probe, int array) const {  // 0-based
    return values[static_cast<std::size_t>(probe) * array_samples.size() + static_cast<std::size_t>(array)];
  }
};

// Reads the matrix, keeping the sheet's samples. A probe with a missing value
// on any of them is left out with its reason; with `take_log2` every value
// becomes its log2 and one of 0 or below counts as missing. Throws a
// VelixError naming file, line and column at the first cell or row it cannot
// take, and when the values look unlogged without `take_log2`. `threads`
// read the rows (0: as many as the machine gives); the matrix and the first
// fault are the same with any number.
ExpressionMatrix read_expression_matrix(const std::string& file, const SampleSheet& sheet, bool take_log2,
                                        int threads = 1);

}  // namespace velix
