/*
 * Looks for slow mixing and for drift in the variance trace. A column of the row-by-row trace is
 * pulled out as a series, summarised, and compared with the limits on effective size and Geweke z.
 * The same column check feeds both the warnings and the yes-or-no answer of trace_settled, so the
 * two apply the same limits.
 */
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
  // For 1000 draws with an effective size of 30 this is 3334. The unit then grows to 100, where
  // 33.34 is below 100, and rounding up gives 3400.
  double needed = std::ceil(n * minimum_effective_size / ess);
  double unit = 1;
  while (needed / unit >= 100) unit *= 10;
  return static_cast<long long>(std::ceil(needed / unit) * unit);
}

// What the checks find in column c of the trace.
struct ColumnCheck {
  ChainSummary summary;
  bool too_few = false;  // effective size below the minimum, for a component not held
  bool moving = false;   // Geweke |z| beyond the limit
};

ColumnCheck check_column(const AnalysisState& s, const TraceDraws& draws, std::size_t c) {
  ColumnCheck check{.summary = summarise_chain(draws.column(c))};
  // A held component barely moves, so how slowly it mixes costs nothing.
  check.too_few = check.summary.ess < minimum_effective_size && !component_is_held(s, draws.effects[c]);
  // The sign of z does not matter, and a held component is not exempt here as it is from the
  // effective size test.
  check.moving = std::fabs(check.summary.geweke_z) > geweke_limit;
  return check;
}

}  // namespace

std::vector<double> TraceDraws::column(std::size_t c) const {
  const std::size_t width = effects.size();
  std::vector<double> series;
  if (width == 0) return series;
  series.reserve(values.size() / width);
  // The values lie row by row, so a column is read with a stride of one row: with 3 effects,
  // column 1 takes values 1, 4, 7 and so on.
  for (std::size_t i = c; i < values.size(); i += width) series.push_back(values[i]);
  return series;
}

void check_variance_trace(AnalysisState& s, const TraceDraws& draws) {
  // The number of whole rows. The test for no effects comes first to avoid dividing by zero.
  const std::size_t n = draws.effects.empty() ? 0 : draws.values.size() / draws.effects.size();
  if (n == 0) return;
  for (std::size_t c = 0; c < draws.effects.size(); ++c) {
    const ColumnCheck check = check_column(s, draws, c);
    const ChainSummary& summary = check.summary;
    const std::string where = component_place(s, draws.file, c, draws.effects[c]);
    if (check.too_few)
      s.warnings.add(where + "effective sample size " + three_digits(summary.ess) + " of " + std::to_string(n) +
                     " sampling draws (below " + three_digits(minimum_effective_size) +
                     "; Monte Carlo standard error " + three_digits(summary.mcse) + " on a mean of " +
                     three_digits(summary.mean) + "): run at least " +
                     std::to_string(iterations_needed(static_cast<int>(n), summary.ess)) + " sampling iterations");
    // Independent of the test above, so one column can give both warnings.
    if (check.moving)
      s.warnings.add(where + "Geweke z " + three_digits(summary.geweke_z) +
                     " (the first 10% of the sampling draws against the last 50%; beyond " +
                     three_digits(geweke_limit) +
                     "): the chain was still moving after the burn-in; lengthen the burn-in and run again");
  }
}

// Stops at the first column that fails. A trace without columns counts as settled.
bool trace_settled(const AnalysisState& s, const TraceDraws& draws) {
  for (std::size_t c = 0; c < draws.effects.size(); ++c) {
    const ColumnCheck check = check_column(s, draws, c);
    if (check.too_few || check.moving) return false;
  }
  return true;
}

}  // namespace velix
