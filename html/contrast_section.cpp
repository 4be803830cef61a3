// One part per contrast: volcano, difference against mean expression, the
// histogram of its probabilities and the head of its table.
#include <algorithm>
#include <cmath>

#include "html/contrast_view.h"
#include "html/html_text.h"
#include "html/report_page.h"
#include "html/run_plots.h"

namespace velix {
namespace {

constexpr std::size_t table_rows = 20;

// -log10 of each probability; one below double range is drawn at the top.
std::vector<double> minus_log10(const std::vector<double>& p) {
  std::vector<double> y(p.size());
  double top = 1.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    y[i] = p[i] > 0.0 ? -std::log10(p[i]) : NAN;
    if (std::isfinite(y[i])) top = std::max(top, y[i]);
  }
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i] == 0.0) y[i] = top;
  return y;
}

// The probes by their marks, with x and y per probe (0-based).
ScatterPoints marked_scatter(const ContrastView& v, const std::vector<double>& x, const std::vector<double>& y,
                             const DesignNames& names) {
  ScatterPoints drawn;
  std::vector<MarkedLayer> layers{{{}, "fdr"}, {{}, "listed"}, {{}, "listed-fdr"}};
  for (std::size_t i = 0; i < v.mark.size(); ++i) {
    const Point point{x[i], y[i]};
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) continue;
    switch (v.mark[i]) {
      case Mark::none: drawn.background.push_back(point); break;
      case Mark::fdr_only: layers[0].points.push_back(point); break;
      case Mark::listed: layers[1].points.push_back(point); break;
      case Mark::listed_and_fdr: layers[2].points.push_back(point); break;
    }
  }
  drawn.marked = std::move(layers);
  for (int probe : v.strongest) {
    const std::size_t i = static_cast<std::size_t>(probe - 1);
    if (std::isfinite(x[i]) && std::isfinite(y[i])) drawn.labels.push_back({{x[i], y[i]}, names.probe_ids[i]});
  }
  return drawn;
}

std::string legend(const ContrastView& v, const ContrastListing& listing) {
  int counts[4] = {0, 0, 0, 0};
  for (Mark m : v.mark) ++counts[static_cast<int>(m)];
  std::string t = "<p class=\"legend\">";
  if (listing.has_fdr)
    t += "<span class=\"key listed-fdr\"></span>listed and in the FDR set (" + std::to_string(counts[3]) +
         ") <span class=\"key listed\"></span>listed only (" + std::to_string(counts[1]) +
         ") <span class=\"key fdr\"></span>FDR set only (" + std::to_string(counts[2]) + ")";
  else
    t += "<span class=\"key listed\"></span>listed (" + std::to_string(counts[1]) + ")";
  return t + " <span class=\"key background\"></span>other probes (" + std::to_string(counts[0]) + ")</p>";
}

// Whether any probe has an ID other than its number.
bool probes_are_named(const DesignNames& names) {
  for (std::size_t i = 0; i < names.probe_ids.size(); ++i)
    if (names.probe_ids[i] != std::to_string(i + 1)) return true;
  return false;
}

std::string head_table(const ContrastView& v, const ContrastListing& listing, const DesignNames& names) {
  const bool named = probes_are_named(names);
  std::string t = "<table class=\"numbers\"><thead><tr><th>rank</th><th>probe ID</th>" +
                  std::string(named ? "<th>line</th>" : "") +
                  "<th>posterior mean</th><th>probability</th><th>ratio</th>";
  if (listing.has_fdr) t += "<th>FDR set</th>";
  t += "</tr></thead><tbody>";
  for (std::size_t r = 0; r < std::min(table_rows, listing.listed.size()); ++r) {
    const int probe = listing.listed[r];
    const std::size_t i = static_cast<std::size_t>(probe - 1);
    t += "<tr><td class=\"num\">" + std::to_string(r + 1) + "</td><td>" + escape_markup(names.probe_ids[i]) + "</td>" +
         (named ? "<td class=\"num\">" + std::to_string(probe) + "</td>" : "") + "<td class=\"num\">" +
         short_number(v.mean[i], 5) + "</td><td class=\"num\">" + probability_text(v.probability[i]) +
         "</td><td class=\"num\">" + escape_markup(listing.ratios[r]) + "</td>";
    if (listing.has_fdr) t += std::string("<td>") + (v.mark[i] == Mark::listed_and_fdr ? "yes" : "no") + "</td>";
    t += "</tr>";
  }
  if (listing.listed.empty()) t += "<tr><td colspan=\"7\">The contrast file lists no probe.</td></tr>";
  return t + "</tbody></table>";
}

// The x of the second plot: the probes' mean expression over the arrays when
// the data were read, otherwise the posterior mean of the first one-level
// effect (the probe mean, relative to the array average).
struct Abscissa {
  std::vector<double> values;
  std::string label;
};

Abscissa mean_expression(const RunFolder& run, const ReportContext& context) {
  Abscissa a;
  const int n = run.settings->n_probes;
  if (context.has_expression) {
    const AnalysisState& s = *context.input;
    for (int p = 1; p <= n; ++p) {
      double sum = 0.0;
      for (int arr = 1; arr <= s.n_arrays; ++arr) sum += s.expr.at(p, arr);
      a.values.push_back(sum / s.n_arrays);
    }
    a.label = "mean expression over the arrays (log2)";
    return a;
  }
  for (std::size_t m = 0; m < run.columns.size(); ++m)
    if (run.columns[m].kind == ColumnKind::single_level) {
      for (int p = 1; p <= n; ++p) a.values.push_back(run.means.at(p, static_cast<int>(m) + 1));
      a.label = "posterior mean of " + context.names.effect_names[static_cast<std::size_t>(run.columns[m].effect - 1)] +
                " (relative to the array average)";
      return a;
    }
  return a;
}

std::string one_contrast(const RunFolder& run, const ContrastListing& listing, const ReportContext& context,
                         const Abscissa& abscissa, int index) {
  const ContrastView v = view_contrast(run, listing);
  const std::string title = column_title(listing.column, context.names);
  std::string t = "<article class=\"contrast\" id=\"contrast" + std::to_string(index) + "\"><h3>" +
                  escape_markup(title) + " <span class=\"file\">" + escape_markup(listing.file) + "</span></h3><p>" +
                  std::to_string(v.n_listed) + " probes listed (probability at most " +
                  short_number(listing.upper_bound) + ", ratio at least " + field_text(listing.ratio_bound) + ")";
  if (listing.has_fdr)
    t += "; " + std::to_string(v.n_fdr) + " in the FDR set (probability at most " + field_text(listing.fdr_threshold) +
         ")";
  t +=
      ". Probabilities in full precision from the posterior means and SDs; the ten strongest probes are labelled.</p>" +
      legend(v, listing) + "<div class=\"figures\">";

  ScatterPoints volcano = marked_scatter(v, v.mean, minus_log10(v.probability), context.names);
  volcano.title = "volcano plot of " + title;
  volcano.x_label = "posterior mean (log2)";
  volcano.y_label = "-log10 probability";
  volcano.zero_line_x = true;
  t += "<figure class=\"volcano\">" + scatter_plot(volcano) + "<figcaption>Volcano plot</figcaption></figure>";
  if (!abscissa.values.empty()) {
    ScatterPoints ma = marked_scatter(v, abscissa.values, v.mean, context.names);
    ma.title = "difference against mean expression, " + title;
    ma.x_label = abscissa.label;
    ma.y_label = "posterior mean (log2)";
    t += "<figure class=\"ma\">" + scatter_plot(ma) + "<figcaption>Difference against expression</figcaption></figure>";
  }
  std::vector<Guide> guides{{listing.upper_bound, "guide bound"}};
  if (listing.has_fdr && !std::isnan(listing.fdr_threshold))
    guides.push_back({listing.fdr_threshold, "guide fdr-threshold"});
  t += "<figure class=\"histogram\">" +
       histogram_plot(v.probability, 0.0, 0.5, 50, guides, "posterior probability",
                      "histogram of probabilities, " + title) +
       "<figcaption>Posterior probabilities; dashed: the upper bound" +
       std::string(listing.has_fdr ? ", blue: the FDR threshold" : "") + "</figcaption></figure></div>";
  return t + head_table(v, listing, context.names) + "</article>";
}

}  // namespace

std::string column_title(const ResultColumn& column, const DesignNames& names) {
  const std::string& effect = names.effect_names[static_cast<std::size_t>(column.effect - 1)];
  const auto& levels = names.level_names[static_cast<std::size_t>(column.effect - 1)];
  switch (column.kind) {
    case ColumnKind::level_pair:
      return effect + ": " + levels[static_cast<std::size_t>(column.first - 1)] + " vs. " +
             levels[static_cast<std::size_t>(column.second - 1)];
    case ColumnKind::covariate: return effect + " (coefficient)";
    default: return effect;
  }
}

std::string contrasts_section(const RunFolder& run, const ReportContext& context) {
  std::string t = "<section id=\"contrasts\"><h2>Contrasts</h2>";
  if (run.contrasts.empty())
    return t + "<p class=\"note\">No effect has output flag 1: there is no contrast.</p></section>";
  t += "<ul class=\"contents\">";
  for (std::size_t c = 0; c < run.contrasts.size(); ++c)
    t += "<li><a href=\"#contrast" + std::to_string(c + 1) + "\">" +
         escape_markup(column_title(run.contrasts[c].column, context.names)) + "</a> <span class=\"count\">(" +
         std::to_string(run.contrasts[c].listed.size()) + " listed)</span></li>";
  t += "</ul>";
  const Abscissa abscissa = mean_expression(run, context);
  for (std::size_t c = 0; c < run.contrasts.size(); ++c)
    t += one_contrast(run, run.contrasts[c], context, abscissa, static_cast<int>(c) + 1);
  return t + "</section>";
}

}  // namespace velix
