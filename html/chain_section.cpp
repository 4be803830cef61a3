// The chains: a trace per column of VARIANCES.vlx with its convergence figures.
#include <algorithm>
#include <cmath>
#include <span>

#include "diagnostics/chain_statistics.h"
#include "diagnostics/trace_check.h"
#include "html/html_text.h"
#include "html/probe_rhats.h"
#include "html/report_page.h"
#include "html/run_plots.h"

namespace velix {
namespace {

// R-hat above this shows the chains disagree.
constexpr double rhat_alarm = 1.01;

// The alert class marks a figure outside its limit; the caller decides when.
std::string cell(double v, int significant = 4, bool alert = false) {
  return std::string("<td class=\"num") + (alert ? " alert" : "") + "\">" + short_number(v, significant) + "</td>";
}

// Each chain's sampling part: the draws after the burn-in.
std::vector<std::vector<double>> sampling_parts(const RunFolder& run, std::size_t column) {
  std::vector<std::vector<double>> parts;
  const auto burn_in = static_cast<std::ptrdiff_t>(run.settings->burn_in);
  for (const auto& chain : run.chains) {
    const auto& draws = chain[column];
    // The start is held to the chain's length: with a burn-in of 1000, a chain of 5000 draws gives
    // 4000, and one of 600 gives an empty part instead of a start past its end.
    parts.emplace_back(draws.begin() + std::min<std::ptrdiff_t>(burn_in, static_cast<std::ptrdiff_t>(draws.size())),
                       draws.end());
  }
  return parts;
}

// Builds one table row per chain for a single variance component. The name and the R-hat belong to
// the component, so the first row carries them with a rowspan over the others.
std::string statistics_rows(const std::string& name, const std::vector<std::vector<double>>& parts) {
  const bool several = parts.size() > 1;
  const auto out_of_range = [](const std::vector<double>& part) {
    return std::count_if(part.begin(), part.end(), [](double v) { return std::isnan(v); });
  };
  // Draws the run wrote as asterisks are not known: no figure is made of them.
  const bool all_known = std::none_of(parts.begin(), parts.end(), out_of_range);
  // NAN stands for no R-hat, either because there is one chain or because a draw is unknown. It
  // prints as a dash and is not marked, as a comparison with NAN is false.
  const double rhat = several && all_known ? split_rhat(parts) : NAN;
  std::string rows;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    rows += "<tr>";
    if (k == 0)
      rows += "<th scope=\"row\" rowspan=\"" + std::to_string(parts.size()) + "\">" + escape_markup(name) + "</th>";
    if (several)
      rows +=
          "<td><span class=\"swatch chain" + std::to_string(k % 8 + 1) + "\"></span>" + std::to_string(k + 1) + "</td>";
    // The empty part is tested first and unknown draws next, so that summarise_chain gets at least
    // one draw and no NaN.
    const auto too_wide = out_of_range(parts[k]);
    if (parts[k].empty()) {
      rows += "<td colspan=\"5\">no sampling iterations</td>";
    } else if (too_wide > 0) {
      rows += "<td colspan=\"5\">not shown: " + std::to_string(too_wide) +
              " draws out of range (written as asterisks, 1e9 and above)</td>";
    } else {
      const ChainSummary c = summarise_chain(parts[k]);
      // The cells follow the header order in chains_section, and their number is the colspan of 5
      // used above. The ESS is rounded for display only; the limit is tested on the unrounded
      // value, so 399.7 prints as 400 and would still be marked under a limit of 400.
      rows += cell(c.mean) + cell(c.sd) + cell(std::round(c.ess), 6, c.ess < minimum_effective_size) + cell(c.mcse, 2) +
              cell(c.geweke_z, 2, std::fabs(c.geweke_z) > geweke_limit);
    }
    if (several && k == 0)
      rows += "<td class=\"num rhat" + std::string(rhat > rhat_alarm ? " alert" : "") + "\" rowspan=\"" +
              std::to_string(parts.size()) + "\">" + (std::isnan(rhat) ? "–" : short_number(rhat, 4)) + "</td>";
    rows += "</tr>";
  }
  return rows;
}

// The share of the probes' result columns whose chains disagree, and the worst.
std::string probe_rhat_part(const RunFolder& run) {
  // The alarm level is passed on so that the count above it and the sentence below use the same
  // limit; 20 is the number of worst entries asked for.
  const ProbeRhats r = read_probe_rhats(run.folder / "tables" / "probes.tsv", rhat_alarm, 20);
  // Without probe columns the part is left out, which also keeps the share from dividing by zero.
  // With 30 of 2000 columns above the limit the share is 1.5%.
  if (r.probe_columns == 0) return {};
  const double share = 100.0 * static_cast<double>(r.above) / static_cast<double>(r.probe_columns);
  std::string t =
      "<h3>R-hat of the probes</h3><p>" + std::to_string(r.above) + " of " + std::to_string(r.probe_columns) +
      " probe result columns (" + short_number(share, 3) + "%) have an R-hat above " + short_number(rhat_alarm) +
      " (tables/probes.tsv); the largest:</p><table class=\"numbers\"><thead><tr><th>probe ID</th><th>result "
      "column</th><th>R-hat</th></tr></thead><tbody>";
  for (const ProbeRhat& w : r.worst)
    t += "<tr><td>" + escape_markup(w.id) + "</td><td>" + escape_markup(w.column) + "</td><td class=\"num probe-rhat" +
         (w.value > rhat_alarm ? " alert" : "") + "\">" + short_number(w.value, 4) + "</td></tr>";
  return t + "</tbody></table>";
}

}  // namespace

// Builds the section in one string: the table of figures, the R-hats of the probes, the chain
// legend and last the trace plots. Without a traced effect only a note and the R-hats of the
// probes remain.
std::string chains_section(const RunFolder& run, const ReportContext& context) {
  std::string t = "<section id=\"chains\"><h2>Chains</h2>";
  if (run.traced_effects.empty())
    return t +
           "<p class=\"note\">VARIANCES.vlx traces no variance component: no effect with a variance component has "
           "output flag 1 (manual, section 6.2).</p>" +
           probe_rhat_part(run) + "</section>";
  const bool several = run.chains.size() > 1;
  t += "<p>The draws of each variance component, burn-in shaded; the dashed line is the running mean of the sampling "
       "iterations. ESS: effective sample size; MCSE: Monte Carlo standard error of the mean; Geweke z compares the "
       "first 10% of the sampling iterations with the last 50%. Marked: an ESS below " +
       short_number(minimum_effective_size) + " or a Geweke |z| above " + short_number(geweke_limit) +
       ", as the run warns.";
  if (several)
    t += " R-hat compares the chains (rank-normalised split R-hat); above " + short_number(rhat_alarm) +
         " they disagree.";
  t += "</p><table class=\"numbers\"><thead><tr><th>variance of</th>";
  if (several) t += "<th>chain</th>";
  t += "<th>mean</th><th>SD</th><th>ESS</th><th>MCSE</th><th>Geweke z</th>";
  // The chain and R-hat headers appear under the same condition as their cells in statistics_rows;
  // change both together.
  if (several) t += "<th>R-hat</th>";
  t += "</tr></thead><tbody>";
  std::string figures;
  for (std::size_t c = 0; c < run.traced_effects.size(); ++c) {
    // c is the column within each chain's draws, while traced_effects[c] is the effect's number,
    // counted from 1.
    const std::string name = context.names.effect_names[static_cast<std::size_t>(run.traced_effects[c] - 1)];
    t += statistics_rows(name, sampling_parts(run, c));
    std::vector<std::vector<double>> traces;
    // The plot gets whole chains because it shades the burn-in, whereas the table above works on
    // the sampling parts alone.
    for (const auto& chain : run.chains) traces.push_back(chain[c]);
    figures += "<figure>" + trace_plot(traces, run.settings->burn_in, "trace of the variance of " + name) +
               "<figcaption>Variance of " + escape_markup(name) + "</figcaption></figure>";
  }
  t += "</tbody></table>" + probe_rhat_part(run);
  if (several) {
    t += "<p class=\"legend\">";
    for (std::size_t k = 0; k < run.chains.size(); ++k)
      t += "<span class=\"key chain" + std::to_string(k % 8 + 1) + "\"></span>chain " + std::to_string(k + 1) + " ";
    t += "</p>";
  }
  return t + "<div class=\"figures traces\">" + figures + "</div></section>";
}

}  // namespace velix
