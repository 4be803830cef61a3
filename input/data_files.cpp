#include <cmath>
#include <string>

#include "input/input_checks.h"
#include "input/input_files.h"
#include "input/list_reader.h"

namespace velix {

void read_data_files(AnalysisState& s) {
  s.expr.resize(s.n_probes, s.n_arrays);
  int offset = 0;
  for (int f = 1; f <= s.n_data_files; ++f) {
    const int arrays = s.arrays_in_file[f];
    ListReader in =
        ListReader::open(s.data_file_name[f], "data file " + std::to_string(f), list_file_limit(s.n_probes, arrays));
    for (int p = 1; p <= s.n_probes; ++p) {
      in.begin_list({"the values of probe %d", p});
      for (int k = 1; k <= arrays; ++k) {
        const double value = in.real({"value %d of probe %d", k, p});
        if (std::fabs(value) > MAX_VALUE_SIZE) require_value_size(value, in, Item{"value %d of probe %d", k, p}.text());
        s.expr.at(p, offset + k) = value;
      }
    }
    offset += arrays;
  }
}

}  // namespace velix
