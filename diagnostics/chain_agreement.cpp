#include "diagnostics/chain_agreement.h"

#include <cstdio>
#include <string>

#include "diagnostics/chain_statistics.h"
#include "diagnostics/warning_text.h"

namespace velix {
namespace {

std::string rhat_text(double rhat) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", rhat);
  return text;
}

}  // namespace

std::vector<double> check_chain_agreement(AnalysisState& s, const std::vector<TraceDraws>& traces) {
  std::vector<double> rhats;
  if (traces.size() < 2) return rhats;
  for (std::size_t c = 0; c < traces[0].effects.size(); ++c) {
    std::vector<std::vector<double>> chains;
    for (const TraceDraws& trace : traces) chains.push_back(trace.column(c));
    const double rhat = split_rhat(chains);
    rhats.push_back(rhat);
    if (!(rhat > rhat_limit)) continue;
    std::string files = s.names.result_file(traces[0].file);
    for (std::size_t k = 1; k < traces.size(); ++k)
      files += (k + 1 == traces.size() ? " and " : ", ") + s.names.result_file(traces[k].file);
    s.warnings.add(component_place(s, traces[0].file, c, traces[0].effects[c]) + "R-hat " + rhat_text(rhat) +
                   " over the " + std::to_string(traces.size()) + " chains of " + files + " (above " +
                   three_digits(rhat_limit) + "): the chains have not yet reached one distribution; run longer chains");
  }
  return rhats;
}

}  // namespace velix
