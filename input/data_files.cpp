#include <string>

#include "input/input_files.h"
#include "input/list_reader.h"

namespace velix {

void read_data_files(AnalysisState& s) {
  s.expr.resize(s.n_probes, s.n_arrays);
  int offset = 0;
  for (int f = 1; f <= s.n_data_files; ++f) {
    ListReader in = ListReader::open(s.data_file_name[f], "data file " + std::to_string(f));
    const int arrays = s.arrays_in_file[f];
    for (int p = 1; p <= s.n_probes; ++p) {
      in.begin_list({"the values of probe %d", p});
      for (int k = 1; k <= arrays; ++k) s.expr.at(p, offset + k) = in.real({"value %d of probe %d", k, p});
    }
    offset += arrays;
  }
}

}  // namespace velix
