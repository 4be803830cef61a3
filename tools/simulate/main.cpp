// velix-simulate: writes a complete VELIX input case (parameter file, model
// file, data files) together with the true values it was drawn from.
//
// Everything random comes from one std::mt19937_64 stream turned into
// uniforms and normals by hand, so the same options and seed give the same
// bytes with any standard library.

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "simulate/case_files.h"
#include "simulate/design.h"
#include "simulate/options.h"
#include "simulate/probes.h"
#include "simulate/rng.h"
#include "simulate/truth.h"

namespace simulate {
namespace {

// Draws the whole case in memory, then writes its files.
void run(const Options& o) {
  Rng rng(o.seed);
  const Design d = make_design(o, rng);
  const std::vector<char> de = pick_de_probes(o, d, rng);

  std::vector<std::string> data(static_cast<std::size_t>(o.files));
  std::string truth = truth_header(o, d);
  ProbeTruth probe;
  for (long p = 0; p < o.probes; ++p) {
    probe.de = de[static_cast<std::size_t>(p)] != 0;
    draw_probe(o, d, rng, probe);
    append_data_lines(o, d, probe, rng, data);
    append_truth_line(p + 1, o, d, probe, truth);
  }

  const std::filesystem::path dir(o.out);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw IoError("cannot create folder " + o.out + ": " + ec.message());
  write_file(dir / "params.txt", params_text(o));
  write_file(dir / "model.txt", model_text(o, d));
  for (long f = 0; f < o.files; ++f) write_file(dir / data_file_name(f, o.files), data[static_cast<std::size_t>(f)]);
  write_file(dir / "truth.txt", truth);
}

}  // namespace
}  // namespace simulate

int main(int argc, char** argv) {
  simulate::Options o;
  try {
    if (!simulate::parse_options(argc, argv, o)) {
      std::cout << simulate::kHelp;
      return 0;
    }
    simulate::validate(o);
    simulate::run(o);
    return 0;
  } catch (const simulate::UsageError& e) {
    std::cerr << "velix-simulate: " << e.what() << '\n';
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "velix-simulate: " << e.what() << '\n';
    return 1;
  }
}
