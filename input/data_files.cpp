/*
 * Fills the expression matrix from the data files, one block of array columns per file in file
 * order. read_data_files first lets read_regular_files take what it can, then sends the files it
 * left through read_listed_file; read_data_files_by_lists uses the list reader for all. Files,
 * probes and arrays count from 1.
 */
#include <cmath>
#include <string>
#include <vector>

#include "core/thread_pool.h"
#include "input/input_checks.h"
#include "input/input_files.h"
#include "input/list_reader.h"
#include "input/regular_files.h"

namespace velix {

namespace {

// Lines of a data file that hold more values than its declared arrays: the
// first of them, and how many there are.
struct ExtraValues {
  int first_line = 0;
  // The count on that first line, not a total over the lines.
  int values = 0;
  int lines = 0;
};

void warn_of_extra_values(AnalysisState& s, const ListReader& in, int f, const ExtraValues& extra) {
  const int arrays = s.arrays_in_file[f];
  s.warnings.add(in.file_name() + ": line " + std::to_string(extra.first_line) + " holds " +
                 std::to_string(extra.values) + " values where the parameter file declares " + std::to_string(arrays) +
                 " arrays for data file " + std::to_string(f) + "; the values past the " + std::to_string(arrays) +
                 " declared are skipped (" + std::to_string(extra.lines) + " of " + std::to_string(s.n_probes) +
                 " lines hold more; a decimal comma such as 8,5 reads as two values)");
}

// Data file f by the list reader, into the arrays after the first `offset`.
void read_listed_file(AnalysisState& s, int f, int offset) {
  const int arrays = s.arrays_in_file[f];
  ListReader in =
      ListReader::open(s.data_file_name[f], "data file " + std::to_string(f), list_file_limit(s.n_probes, arrays));
  ExtraValues extra;
  for (int p = 1; p <= s.n_probes; ++p) {
    in.begin_list({"the values of probe %d", p});
    for (int k = 1; k <= arrays; ++k) {
      const double value = in.real({"value %d of probe %d", k, p});
      // Testing the size here spares building the item's text for values within the limit.
      if (std::fabs(value) > MAX_VALUE_SIZE) require_value_size(value, in, Item{"value %d of probe %d", k, p}.text());
      s.expr.at(p, offset + k) = value;
    }
    // Values past the declared arrays are counted for the warning and not stored.
    if (const int left = in.numbers_left_on_line(); left > 0) {
      if (extra.lines++ == 0) extra.first_line = in.line(), extra.values = in.values_on_line() + left;
    }
  }
  // One warning covers the whole file, so it waits until the number of such lines is known.
  if (extra.lines > 0) warn_of_extra_values(s, in, f, extra);
}

}  // namespace

DataReading default_data_reading() { return {default_thread_count(), std::size_t{1} << 20}; }

void read_data_files(AnalysisState& s) { read_data_files(s, default_data_reading()); }

void read_data_files(AnalysisState& s, const DataReading& how) {
  // Every value is written by the reading threads or the list reader.
  s.expr.resize_unfilled(s.n_probes, s.n_arrays);
  const std::vector<bool> regular = read_regular_files(s, how);
  int offset = 0;
  for (int f = 1; f <= s.n_data_files; ++f) {
    if (!regular[static_cast<std::size_t>(f)]) read_listed_file(s, f, offset);
    // The offset moves on for files that read_regular_files has already read too: if file 1
    // declares 4 arrays, file 2 starts at column 5 either way.
    offset += s.arrays_in_file[f];
  }
}

void read_data_files_by_lists(AnalysisState& s) {
  s.expr.resize(s.n_probes, s.n_arrays);
  int offset = 0;
  for (int f = 1; f <= s.n_data_files; ++f) {
    read_listed_file(s, f, offset);
    offset += s.arrays_in_file[f];
  }
}

}  // namespace velix
