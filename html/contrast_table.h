// A contrast's table of a `velix run` folder (tables/NAME.tsv) read back:
// its rows in the table's order, which is the run's ranking, with the values
// in full precision. The report ranks, marks and lists probes by it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/design_names.h"

namespace velix {

struct ContrastTableRow {
  int probe = 0;  // the line of the probe in input/probes.tsv
  double mean = 0.0, sd = 0.0, prob = 0.0, q = 0.0, ratio = 0.0;
  double prob_ratio = 0.0, ave_expr = 0.0;  // NaN where the table has no such column
  bool listed = false;
};

struct ContrastTable {
  std::string file;  // as the page links it: tables/NAME.tsv
  std::vector<ContrastTableRow> rows;
  bool has_prob_ratio = false, has_ave_expr = false;
};

// The table `folder`/tables/`name`.tsv, nothing when there is no such file.
// Throws VelixError naming the file and line when a row cannot be read or
// names a probe that `names` does not hold.
std::optional<ContrastTable> read_contrast_table(const std::filesystem::path& folder, const std::string& name,
                                                 const DesignNames& names);

}  // namespace velix
