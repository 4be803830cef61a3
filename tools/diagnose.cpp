// velix-diagnose: the figures behind the after-run warnings, for the
// validation page.
//
//   velix-diagnose [--seed N] [--chains K] [--threads N] [--residual-prior PRIORS]
//                  [--array-effect MODE] [--keep-trace FILE] PARAMFILE
//       runs the classic analysis of PARAMFILE in the working directory with
//       the settings of `velix PARAMFILE` (the screen dialogue is dropped,
//       warnings go to standard error as usual) and prints the median shrinkage of every discrete effect of several
//       levels and the summary of every column of the variance trace;
//       --keep-trace writes the unrounded trace after the burn-in to FILE.
//       With K chains, pooled as velix run --chains pools them, it also
//       prints the split R-hat of every trace column and, per result column,
//       how the R-hats of its probes spread.
//   velix-diagnose --rhat FILE...
//       the split R-hat of every column over the traces kept by --keep-trace.
//
// Each output line is a kind followed by tab-separated key=value fields.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/result_columns.h"
#include "core/run_settings.h"
#include "core/velix_error.h"
#include "diagnostics/chain_statistics.h"
#include "diagnostics/least_squares.h"
#include "diagnostics/shrinkage_check.h"
#include "driver/commands.h"
#include "driver/run.h"

namespace {

using namespace velix;

void keep_trace(const TraceDraws& draws, const std::string& file) {
  std::ofstream out(file);
  out.precision(17);
  const std::size_t width = draws.effects.size();
  for (std::size_t i = 0; i < draws.values.size(); ++i) out << draws.values[i] << (i % width + 1 == width ? '\n' : ' ');
  if (!out) throw VelixError("write error", file, 0, "the trace could not be written");
}

void print_chain_agreement(const AnalysisState& s, const std::vector<TraceDraws>& traces) {
  for (std::size_t c = 0; c < traces[0].effects.size(); ++c) {
    std::vector<std::vector<double>> chains;
    for (const TraceDraws& trace : traces) chains.push_back(trace.column(c));
    std::printf("rhat\tcolumn=%zu\tchains=%zu\tvalue=%.6g\n", c + 1, chains.size(), split_rhat(chains));
  }
  const std::vector<ResultColumn> columns = result_columns(s);
  for (int m = 1; m <= s.column_rhat.n_columns(); ++m) {
    std::vector<double> rhats(s.column_rhat.column(m), s.column_rhat.column(m) + s.n_probes);
    std::sort(rhats.begin(), rhats.end());
    const auto above = std::count_if(rhats.begin(), rhats.end(), [](double r) { return r > 1.01; });
    std::printf("probe_rhat\tcolumn=%d\tkind=%d\tmedian=%.6g\tshare_above_1.01=%.6g\tmax=%.6g\n", m,
                static_cast<int>(columns[static_cast<std::size_t>(m - 1)].kind), rhats[rhats.size() / 2],
                static_cast<double>(above) / static_cast<double>(rhats.size()), rhats.back());
  }
}

void print_run(const AnalysisState& s, const TraceDraws& draws) {
  const std::vector<ResultColumn> columns = result_columns(s);
  const LeastSquaresFit fit(s);
  for (int k = 1; k <= s.n_discrete; ++k)
    if (s.effect_levels[k] >= 2) {
      const ShrinkageFigure figure = median_shrinkage(s, columns, fit, k);
      std::printf("shrinkage\teffect=%d\tlevels=%d\tmedian=%.6g\tprobes=%d\n", k, s.effect_levels[k], figure.median,
                  figure.probes);
    }
  for (std::size_t c = 0; c < draws.effects.size(); ++c) {
    const std::vector<double> series = draws.column(c);
    const ChainSummary t = summarise_chain(series);
    std::printf("trace\tcolumn=%zu\teffect=%d\tdraws=%zu\tmean=%.6g\tsd=%.6g\tess=%.6g\tmcse=%.6g\tgeweke_z=%.6g\n",
                c + 1, draws.effects[c], series.size(), t.mean, t.sd, t.ess, t.mcse, t.geweke_z);
  }
}

constexpr const char* usage =
    "usage: velix-diagnose [--seed N] [--chains K] [--threads N] [--residual-prior PRIORS] [--array-effect MODE]\n"
    "                      [--keep-trace FILE] PARAMFILE\n"
    "       velix-diagnose --rhat FILE...\n";

int diagnose_run(int argc, char** argv) {
  RunOptions options;
  std::vector<std::string> rest;
  if (const std::string wrong = SettingsReader(options, ALL_SETTING_OPTIONS).read(argc, argv, rest); !wrong.empty()) {
    std::fprintf(stderr, "velix-diagnose: %s\n", wrong.c_str());
    return 2;
  }
  std::string kept;
  if (rest.size() == 3 && rest[0] == "--keep-trace") {
    kept = rest[1];
    rest.erase(rest.begin(), rest.begin() + 2);
  }
  if (rest.size() != 1 || rest[0].starts_with("-")) {
    std::fputs(usage, stderr);
    return 2;
  }
  options.parameter_file = rest[0];
  std::vector<TraceDraws> draws;
  options.trace_draws = &draws;
  return report_failures([&] {
    auto state = std::make_unique<AnalysisState>();
    std::FILE* screen = std::fopen("/dev/null", "w");
    run_analysis(*state, stdin, screen, options);
    std::fclose(screen);
    if (!kept.empty()) keep_trace(draws[0], kept);
    print_run(*state, draws[0]);
    if (draws.size() > 1) print_chain_agreement(*state, draws);
  });
}

std::vector<std::vector<double>> read_columns(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw VelixError("cannot open", file, 0, "no such trace");
  std::vector<std::vector<double>> columns;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::size_t c = 0;
    for (double value; fields >> value; ++c) {
      if (columns.size() <= c) columns.emplace_back();
      columns[c].push_back(value);
    }
  }
  return columns;
}

int diagnose_rhat(int argc, char** argv) {
  return report_failures([&] {
    std::vector<std::vector<std::vector<double>>> traces;
    for (int i = 2; i < argc; ++i) traces.push_back(read_columns(argv[i]));
    for (std::size_t c = 0; c < traces[0].size(); ++c) {
      std::vector<std::vector<double>> chains;
      for (const auto& trace : traces) chains.push_back(trace.at(c));
      std::printf("rhat\tcolumn=%zu\tchains=%zu\tvalue=%.6g\n", c + 1, chains.size(), split_rhat(chains));
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--rhat") return diagnose_rhat(argc, argv);
  return diagnose_run(argc, argv);
}
