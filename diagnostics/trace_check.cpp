#include "diagnostics/trace_check.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "core/held_prior.h"
#include "diagnostics/chain_statistics.h"
#include "diagnostics/warning_text.h"

namespace velix {
namespace {

// n scaled to reach the minimum effective size, rounded up to two digits.
long long iterations_needed(int n, double ess) {
  double needed = std::ceil(n * minimum_effective_size / ess);
  double unit = 1;
  while (needed / unit >= 100) unit *= 10;
  return static_cast<long long>(std::ceil(needed / unit) * unit);
}

}  // namespace

std::vector<double> TraceDraws::column(std::size_t c) const {
  const std::size_t width = effects.size();
  std::vector<double> series;
  if (width == 0) return series;
  series.reserve(values.size() / width);
  for (std::size_t i = c; i < values.size(); i += width) series.push_back(values[i]);
  return series;
}

void check_variance_trace(AnalysisState& s, const TraceDraws& draws) {
  for (std::size_t c = 0; c < draws.effects.size(); ++c) {
    const std::vector<double> column = draws.column(c);
    const std::size_t n = column.size();
    if (n == 0) continue;
    const ChainSummary summary = summarise_chain(column);
    const std::string where = component_place(s, draws.file, c, draws.effects[c]);
    // A held component barely moves, so how slowly it mixes costs nothing.
    if (summary.ess < minimum_effective_size && !component_is_held(s, draws.effects[c]))
      s.warnings.add(where + "effective sample size " + three_digits(summary.ess) + " of " + std::to_string(n) +
                     " sampling draws (below " + three_digits(minimum_effective_size) +
                     "; Monte Carlo standard error " + three_digits(summary.mcse) + " on a mean of " +
                     three_digits(summary.mean) + "): run at least " +
                     std::to_string(iterations_needed(static_cast<int>(n), summary.ess)) + " sampling iterations");
    if (std::fabs(summary.geweke_z) > geweke_limit)
      s.warnings.add(where + "Geweke z " + three_digits(summary.geweke_z) +
                     " (the first 10% of the sampling draws against the last 50%; beyond " +
                     three_digits(geweke_limit) +
                     "): the chain was still moving after the burn-in; lengthen the burn-in and run again");
  }
}

}  // namespace velix
