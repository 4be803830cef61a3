/*
 * Builds the text of the simulated case's parameter and model files, names its data files, and
 * writes text to disk. The text builders return strings and touch no file, so I/O errors arise in
 * write_file alone. They expect options that validate has accepted, since output_flags is indexed
 * without a bounds check.
 */
#include "simulate/case_files.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "simulate/number_text.h"

namespace simulate {

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw IoError("cannot open " + path.string() + " for writing");
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes buffered bytes, so the test below also catches a failure that shows up only
  // then, such as a full disk.
  f.close();
  if (!f) throw IoError("cannot write " + path.string());
}

std::string data_file_name(long f, long files) {
  // f counts from 0 and must stay below files, or the unsigned padding length could wrap. With
  // files = 120, f = 4 gives width 3 and chip005.txt.
  const int width = std::max(2, static_cast<int>(std::to_string(files).size()));
  std::string num = std::to_string(f + 1);
  return "chip" + std::string(static_cast<std::size_t>(width) - num.size(), '0') + num + ".txt";
}

std::string params_text(const Options& o) {
  std::ostringstream s;
  s << o.files << '\n';
  for (long f = 0; f < o.files; ++f) s << data_file_name(f, o.files) << '\n' << o.arrays_per_file << '\n';
  s << o.probes << '\n' << "model.txt\n" << o.levels.size() << '\n';
  // k runs on through both loops: flags for the discrete effects come first, then those for the
  // covariates.
  std::size_t k = 0;
  for (const long l : o.levels) s << l << ' ' << o.output_flags[k++] << (l == 1 ? " 1.0 4.0" : " 0.5 4.0") << '\n';
  s << o.covariates << '\n';
  if (o.covariates > 0) {
    s << (o.cov_normal ? "Normal" : "Flat") << '\n';
    for (long c = 0; c < o.covariates; ++c) s << o.output_flags[k++] << (o.cov_normal ? " 0.1 4.0" : "") << '\n';
  }
  s << o.groups << '\n';
  s << shortest(o.upper_bound) << ' ' << shortest(o.ratio_bound) << ' ' << o.sort << '\n';
  if (o.fdr)
    s << "FDR-BH\n0.05 0.9\n";
  else
    s << "NOFDR\n";
  s << o.burn_in << '\n' << o.sampling << '\n';
  return s.str();
}

std::string model_text(const Options& o, const Design& d) {
  std::string s;
  for (long i = 0; i < d.n_arrays; ++i) {
    const auto a = static_cast<std::size_t>(i);
    bool first = true;
    auto sep = [&] {
      if (!first) s += ' ';
      first = false;
    };
    for (const auto& c : d.code) {
      sep();
      s += std::to_string(c[a]);
    }
    for (const auto& x : d.cov) {
      sep();
      put_fixed(s, x[a], 3);
    }
    // With a single group the column is left out altogether, not written as all 1.
    if (o.groups != 1) {
      sep();
      s += std::to_string(d.group[a]);
    }
    s += '\n';
  }
  return s;
}

}  // namespace simulate
