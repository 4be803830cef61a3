/*
 * Compares chains in two ways: from the draws of their variance traces, with a warning for each
 * column that disagrees, and from the running sums of each probe and result column, without
 * warnings. The first has the draws and can split the chains; the second has only means and
 * variances.
 */
#include "diagnostics/chain_agreement.h"

#include <cstdio>
#include <string>

#include "core/posterior_summary.h"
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
  // One chain has nothing to be compared with, so the result is empty rather than one value per
  // column.
  if (traces.size() < 2) return rhats;
  for (std::size_t c = 0; c < traces[0].effects.size(); ++c) {
    std::vector<std::vector<double>> chains;
    for (const TraceDraws& trace : traces) chains.push_back(trace.column(c));
    const double rhat = split_rhat(chains);
    rhats.push_back(rhat);
    // Written so that a NaN R-hat gives no warning, though it stays in the result.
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

void set_column_rhats(AnalysisState& s, const std::vector<const AnalysisState*>& chains) {
  const int n_columns = s.col_sum.n_columns();
  s.column_rhat.resize(s.n_probes, n_columns);
  std::vector<double> means(chains.size()), variances(chains.size());
  for (int m = 1; m <= n_columns; ++m)
    for (int p = 1; p <= s.n_probes; ++p) {
      // Each chain is summarised with its own n_sampling, but the R-hat takes that of s, so the
      // chains must have sampled equally long.
      for (std::size_t k = 0; k < chains.size(); ++k) {
        const AnalysisState& c = *chains[k];
        const PosteriorSummary post = summarise(c.col_sum.at(p, m), c.col_sum_sq.at(p, m), c.n_sampling);
        means[k] = post.mean;
        variances[k] = post.sd * post.sd;
      }
      s.column_rhat.at(p, m) = rhat_from_moments(means, variances, s.n_sampling);
    }
}

}  // namespace velix
