/*
 * Puts a run's warnings together again by running the variance trace's check on its stored draws,
 * with the state's own log as the collector.
 */
#include "diagnostics/rechecked_warnings.h"

#include "diagnostics/trace_check.h"

namespace velix {

std::vector<std::string> rechecked_warnings(AnalysisState& s, const std::vector<int>& effects,
                                            const std::vector<std::vector<double>>& trace) {
  std::vector<std::string> warnings;
  if (s.missing_mean_warning)
    warnings.push_back("SUMMARY.vlx: no effect accounts for the probe-specific overall mean (manual, section 8.4)");
  TraceDraws draws;  // the sampling draws, one row per iteration
  draws.effects = effects;
  for (std::size_t i = static_cast<std::size_t>(s.burn_in); !trace.empty() && i < trace.front().size(); ++i)
    for (const auto& column : trace) draws.values.push_back(column[i]);
  // Silenced before the check, so that its warnings are only collected; the log stays silent
  // afterwards, and entries it already held are returned too.
  s.warnings.show_on(nullptr);
  check_variance_trace(s, draws);
  warnings.insert(warnings.end(), s.warnings.all().begin(), s.warnings.all().end());
  return warnings;
}

}  // namespace velix
