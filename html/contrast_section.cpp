// One part per contrast: volcano, difference against mean expression, the
// histogram of its probabilities and the head of its ranking with each
// probe's values per level. The contrasts asked for come first; a one-level
// effect (the probe mean against 0) follows, folded.
#include <algorithm>
#include <cmath>

#include "html/array_levels.h"
#include "html/contrast_view.h"
#include "html/html_text.h"
#include "html/report_page.h"
#include "html/run_plots.h"
#include "tables/average_expression.h"

namespace velix {
namespace {

// selection_text states this number in words as the table's first 20, so the two must change
// together.
constexpr std::size_t table_rows = 20;

// -log10 of each probability; one below double range is drawn at the top.
std::vector<double> minus_log10(const std::vector<double>& p) {
  // Two passes, because the top is known only after all the finite heights: 0.01, 0.00001 and 0
  // give 2, 5 and 5. The top is at least 1, so a set of zeros still gets a height. A NaN
  // probability stays NaN and is left out of the plot by marked_scatter.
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
  // Sorts the probes into a background and four layers by their mark. x, y, the marks and the
  // probe IDs all run parallel, one entry per probe.
  ScatterPoints drawn;
  std::vector<MarkedLayer> layers{{{}, "fdr"}, {{}, "listed"}, {{}, "listed-fdr"}, {{}, "selected"}};
  for (std::size_t i = 0; i < v.mark.size(); ++i) {
    const Point point{x[i], y[i]};
    // A point without two finite coordinates is not drawn, yet legend counts it, as it counts
    // marks and not points.
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) continue;
    switch (v.mark[i]) {
      case Mark::none: drawn.background.push_back(point); break;
      case Mark::fdr_only: layers[0].points.push_back(point); break;
      case Mark::listed: layers[1].points.push_back(point); break;
      case Mark::listed_and_fdr: layers[2].points.push_back(point); break;
      case Mark::selected: layers[3].points.push_back(point); break;
    }
  }
  // Empty layers go only after the loop, since the switch picks layers by their position.
  std::erase_if(layers, [](const MarkedLayer& layer) { return layer.points.empty(); });
  drawn.marked = std::move(layers);
  // The strongest probes are numbered from 1, the vectors from 0.
  for (int probe : v.strongest) {
    const std::size_t i = static_cast<std::size_t>(probe - 1);
    if (std::isfinite(x[i]) && std::isfinite(y[i])) drawn.labels.push_back({{x[i], y[i]}, names.probe_ids[i]});
  }
  return drawn;
}

std::string legend(const ContrastView& v) {
  // Indexed by the value of the mark: 0 other probes, 1 listed, 2 FDR set only, 3 both, 4 selected
  // from a table. Another mark needs another place here.
  int counts[5] = {0, 0, 0, 0, 0};
  for (Mark m : v.mark) ++counts[static_cast<int>(m)];
  std::string t = "<p class=\"legend\">";
  // The keys depend on where the list comes from: a table has one kind of listing, a contrast file
  // splits its own by the FDR set when it has one.
  if (v.from_table)
    t += "<span class=\"key selected\"></span>listed (" + std::to_string(counts[4]) + ")";
  else if (v.listing->has_fdr)
    t += "<span class=\"key listed-fdr\"></span>listed and in the FDR set (" + std::to_string(counts[3]) +
         ") <span class=\"key listed\"></span>listed only (" + std::to_string(counts[1]) +
         ") <span class=\"key fdr\"></span>FDR set only (" + std::to_string(counts[2]) + ")";
  else
    t += "<span class=\"key listed\"></span>listed (" + std::to_string(counts[1]) + ")";
  return t + " <span class=\"key background\"></span>other probes (" + std::to_string(counts[0]) + ")</p>";
}

// Whether any probe has an ID other than its number.
bool probes_are_named(const DesignNames& names) {
  // When each ID is just the probe's number, head_table leaves out the line column, which would
  // repeat it.
  for (std::size_t i = 0; i < names.probe_ids.size(); ++i)
    if (names.probe_ids[i] != std::to_string(i + 1)) return true;
  return false;
}

std::string number_cell(const std::string& text) { return "<td class=\"num\">" + text + "</td>"; }
std::string probability_cell(double p) { return number_cell(std::isfinite(p) ? probability_text(p) : "NA"); }

// The probe's values per level of the contrast's effect (or against its
// covariate), from the input files read again.
std::string values_plot(const ResultColumn& column, int probe, const ReportContext& context) {
  // Needs the input data; head_table calls this only when the expression values were read and the
  // contrast is not a one-level effect.
  const AnalysisState& s = *context.input;
  const DesignNames& names = context.names;
  const std::string& probe_id = names.probe_ids[static_cast<std::size_t>(probe - 1)];
  const std::string& effect = names.effect_names[static_cast<std::size_t>(column.effect - 1)];
  // Covariates are numbered after the discrete effects: with 3 discrete effects, effect 5 is
  // covariate 2.
  if (column.kind == ColumnKind::covariate) {
    std::vector<Point> points;
    for (int a = 1; a <= s.n_arrays; ++a)
      points.push_back({s.covariate(a, column.effect - s.n_discrete), s.expr.at(probe, a)});
    return covariate_strip(points, "values of " + probe_id + " against " + effect);
  }
  // One entry per level name in order, so level k stands at k - 1, and a level without arrays
  // keeps its place.
  std::vector<LevelValues> levels;
  for (const std::string& name : names.level_names[static_cast<std::size_t>(column.effect - 1)])
    levels.push_back({name, {}, false});
  // The two levels of the contrast are marked as compared; the others are plotted with them for
  // context.
  levels[static_cast<std::size_t>(column.first - 1)].compared = true;
  levels[static_cast<std::size_t>(column.second - 1)].compared = true;
  // Level 0 means the effect does not apply to the array, which then gives no point.
  for (int a = 1; a <= s.n_arrays; ++a)
    if (const int level = array_level(s, a, column.effect); level > 0)
      levels[static_cast<std::size_t>(level - 1)].values.push_back(s.expr.at(probe, a));
  return strip_plot(levels, "values of " + probe_id + " per level of " + effect);
}

// The first rows of the ranking: the table's when there is one.
std::string head_table(const ContrastView& v, const std::vector<double>& ave_expr, const ReportContext& context) {
  // Header and rows are built in separate places under the same conditions (named, ave_expr,
  // has_prob_ratio, fdr_column, values). A column added to one must be added to the other at the
  // same place.
  const DesignNames& names = context.names;
  const bool named = probes_are_named(names);
  // A table has its own list, so the FDR set is shown only for a view made from the contrast file.
  const bool fdr_column = !v.from_table && v.listing->has_fdr;
  const bool values = context.has_expression && v.listing->column.kind != ColumnKind::single_level;
  std::string t = "<table class=\"numbers ranking\"><thead><tr><th>rank</th><th>probe ID</th>" +
                  std::string(named ? "<th>line</th>" : "") + (ave_expr.empty() ? "" : "<th>ave. expr.</th>") +
                  "<th>posterior mean</th><th>probability</th><th>q</th><th>ratio</th>" +
                  (v.has_prob_ratio ? "<th>P(ratio)</th>" : "") + "<th>listed</th>" +
                  (fdr_column ? "<th>FDR set</th>" : "") + (values ? "<th>values per level</th>" : "") +
                  "</tr></thead><tbody>";
  for (std::size_t r = 0; r < std::min(table_rows, v.ranked.size()); ++r) {
    // The ranking holds probe numbers from 1, and i is the place of the probe in the per-probe
    // vectors.
    const int probe = v.ranked[r];
    const std::size_t i = static_cast<std::size_t>(probe - 1);
    const Mark m = v.mark[i];
    // A probe that is in the FDR set alone does not count as listed.
    const bool listed = m == Mark::selected || m == Mark::listed || m == Mark::listed_and_fdr;
    // ave_expr is either empty, which drops its column, or holds a value for each probe. A ratio
    // that is not finite leaves its cell blank, while a probability that is not finite reads NA.
    t += std::string("<tr") + (listed ? " class=\"listed\"" : "") + ">" + number_cell(std::to_string(r + 1)) + "<td>" +
         escape_markup(names.probe_ids[i]) + "</td>" + (named ? number_cell(std::to_string(probe)) : "") +
         (ave_expr.empty() ? "" : number_cell(short_number(ave_expr[i], 4))) + number_cell(short_number(v.mean[i], 5)) +
         probability_cell(v.probability[i]) + probability_cell(v.q[i]) +
         number_cell(std::isfinite(v.ratio[i]) ? short_number(v.ratio[i], 4) : "") +
         (v.has_prob_ratio ? probability_cell(v.prob_ratio[i]) : "") + "<td>" + (listed ? "yes" : "no") + "</td>";
    if (fdr_column)
      t += std::string("<td>") + (m == Mark::listed_and_fdr || m == Mark::fdr_only ? "yes" : "no") + "</td>";
    if (values) t += "<td class=\"values\">" + values_plot(v.listing->column, probe, context) + "</td>";
    t += "</tr>";
  }
  return t + "</tbody></table>";
}

// The probes' mean expression over the arrays when the data were read,
// otherwise the posterior mean of the first one-level effect (the probe
// mean, relative to the array average).
struct Abscissa {
  // One value per probe in probe order, or empty when there is neither data nor a one-level
  // effect.
  std::vector<double> values;
  std::string label;
  bool averages = false;  // the plain means of the data
};

// Chooses the horizontal axis shared by the contrasts. Averages of the data come first; the first
// one-level column is the fallback, and its label says that it is relative.
Abscissa mean_expression(const RunFolder& run, const ReportContext& context) {
  Abscissa a;
  const int n = run.settings->n_probes;
  if (context.has_expression) {
    a.values = average_expression(*context.input);
    a.label = "mean expression over the arrays (log2)";
    a.averages = true;
    return a;
  }
  for (std::size_t m = 0; m < run.columns.size(); ++m)
    if (run.columns[m].kind == ColumnKind::single_level) {
      // The posterior means are addressed from 1 in both directions, hence m + 1 for the column.
      for (int p = 1; p <= n; ++p) a.values.push_back(run.means.at(p, static_cast<int>(m) + 1));
      a.label = "posterior mean of " + context.names.effect_names[static_cast<std::size_t>(run.columns[m].effect - 1)] +
                " (relative to the array average)";
      return a;
    }
  return a;
}

// "higher in drugA than in control", "rising with age".
std::pair<std::string, std::string> directions(const ResultColumn& column, const DesignNames& names) {
  // Looked up before the kind is known, so level_names needs an entry for a covariate too, even if
  // it is empty.
  const auto& levels = names.level_names[static_cast<std::size_t>(column.effect - 1)];
  const std::string& effect = names.effect_names[static_cast<std::size_t>(column.effect - 1)];
  // The second text is short because selection_text prints it right after the first, as in "12
  // higher in drugA than in control, 5 lower".
  switch (column.kind) {
    case ColumnKind::level_pair: {
      const std::string a = levels[static_cast<std::size_t>(column.first - 1)];
      const std::string b = levels[static_cast<std::size_t>(column.second - 1)];
      return {"higher in " + a + " than in " + b, "lower"};
    }
    case ColumnKind::covariate: return {"rising with " + effect, "falling"};
    default: return {"above 0", "below"};
  }
}

// The table, where there is one, is linked ahead of the contrast file, as its list is the one
// shown.
std::string links(const ContrastView& v) {
  std::string t = "<span class=\"links\">";
  if (!v.table_file.empty())
    t += "<a href=\"" + escape_markup(v.table_file) + "\">" + escape_markup(v.table_file) + "</a> ";
  return t + "<a href=\"" + escape_markup(v.listing->file) + "\">" + escape_markup(v.listing->file) + "</a></span>";
}

// Says which rule chose the listed probes. The counts of the view come first; for a table, the
// contrast file's own selection follows as a note, because its numbers can differ from the
// table's.
std::string selection_text(const ContrastView& v, const DesignNames& names) {
  const ContrastListing& listing = *v.listing;
  const auto [up, down] = directions(listing.column, names);
  // The bounds are those of the contrast file, used as the main rule without a table and in the
  // note with one.
  std::string classic = "probability at most " + short_number(listing.upper_bound) + " and ratio at least " +
                        short_number(listing.ratio_bound);
  if (v.from_table) {
    std::string t = "<p><strong>" + std::to_string(v.n_listed) + " probes listed</strong> by the table (its " +
                    "<code>listed</code> column): " + std::to_string(v.n_up) + " " + escape_markup(up) + ", " +
                    std::to_string(v.n_down) + " " + escape_markup(down) +
                    ". The rows below are the table's first 20, in its order, with q; the ten probes of smallest "
                    "probability are labelled in the plots.</p><p class=\"note\">The contrast file " +
                    escape_markup(listing.file) +
                    " keeps the classic program's selection: " + std::to_string(listing.listed.size()) +
                    " probes with " + classic;
    if (listing.has_fdr)
      t += ", and its FDR block counts " + std::to_string(listing.fdr_count) + " (probability at most " +
           short_number(listing.fdr_threshold) + ")";
    return t + "; neither is the table's list.</p>";
  }
  std::string t = "<p><strong>" + std::to_string(v.n_listed) + " probes listed</strong> by the contrast file (" +
                  classic + "): " + std::to_string(v.n_up) + " " + escape_markup(up) + ", " + std::to_string(v.n_down) +
                  " " + escape_markup(down);
  if (listing.has_fdr)
    t += "; " + std::to_string(v.n_fdr) + " in its FDR set (probability at most " +
         short_number(listing.fdr_threshold) + ")";
  return t +
         ". Probabilities in full precision from the posterior means and SDs of the overall files, ranked by them; q "
         "computed from them as the tables of <code>velix run</code> compute it. The ten probes of smallest "
         "probability are labelled.</p>";
}

// Puts one contrast together: title and links, the selection in words, the legend, the plots and
// the head of the ranking. The index becomes the article's id.
std::string one_contrast(const ContrastView& v, const ReportContext& context, const Abscissa& abscissa, int index) {
  const ContrastListing& listing = *v.listing;
  const std::string title = column_title(listing.column, context.names);
  std::string t = "<article class=\"contrast\" id=\"contrast" + std::to_string(index) + "\"><h3>" +
                  escape_markup(title) + " " + links(v) + "</h3>" + selection_text(v, context.names) + legend(v) +
                  "<div class=\"figures\">";

  // The marks are the same in both scatter plots, so a probe keeps its class from one to the
  // other; only the coordinates differ.
  ScatterPoints volcano = marked_scatter(v, v.mean, minus_log10(v.probability), context.names);
  volcano.title = "volcano plot of " + title;
  volcano.x_label = "posterior mean (log2)";
  volcano.y_label = "-log10 probability";
  volcano.zero_line_x = true;
  t += "<figure class=\"volcano\">" + scatter_plot(volcano) + "<figcaption>Volcano plot</figcaption></figure>";
  // The table's own averages win over the shared axis, so that plot and table agree. With neither,
  // the plot against expression is left out.
  const std::vector<double>& x = v.ave_expr.empty() ? abscissa.values : v.ave_expr;
  if (!x.empty()) {
    ScatterPoints ma = marked_scatter(v, x, v.mean, context.names);
    ma.title = "difference against mean expression, " + title;
    ma.x_label = v.ave_expr.empty() ? abscissa.label : "ave_expr: mean expression over the arrays (log2)";
    ma.y_label = "posterior mean (log2)";
    t += "<figure class=\"ma\">" + scatter_plot(ma) + "<figcaption>Difference against expression</figcaption></figure>";
  }
  std::vector<Guide> guides;
  // The bounds belong to the contrast file's selection, so a histogram for a table gets no guide.
  // An FDR threshold of NaN gets no line either.
  if (!v.from_table) {
    guides.push_back({listing.upper_bound, "guide bound"});
    if (listing.has_fdr && !std::isnan(listing.fdr_threshold))
      guides.push_back({listing.fdr_threshold, "guide fdr-threshold"});
  }
  t += "<figure class=\"histogram\">" +
       histogram_plot(v.probability, 0.0, 0.5, 50, guides, "posterior probability",
                      "histogram of probabilities, " + title) +
       "<figcaption>Posterior probabilities" +
       std::string(v.from_table      ? ""
                   : listing.has_fdr ? "; dashed: the upper bound, blue: the FDR threshold"
                                     : "; dashed: the upper bound") +
       "</figcaption></figure></div>";
  // The average expression column: the table's, else the plain means of the data where they were read.
  static const std::vector<double> none;
  // A posterior mean from mean_expression may serve as an axis but not as average expression, so
  // without true averages the empty vector makes head_table drop the column. The operands are all
  // const vectors that outlive the call, so nothing is copied.
  const std::vector<double>& averages = !v.ave_expr.empty() ? v.ave_expr : abscissa.averages ? abscissa.values : none;
  return t + head_table(v, averages, context) + "</article>";
}

// A one-level effect is tested against 0 and compares no levels, so it goes to the folded part.
bool asked_for(const ContrastView& v) { return v.listing->column.kind != ColumnKind::single_level; }

}  // namespace

// Gives "treatment: drugA vs. control" for a pair of levels, "age (coefficient)" for a covariate
// and the bare effect name otherwise. The text is not escaped; one_contrast escapes it for the
// heading.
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

// Two passes keep the views' own order within each group: a one-level effect followed by two level
// pairs gives 1, 2, 0.
std::vector<std::size_t> contrast_order(const std::vector<ContrastView>& views) {
  std::vector<std::size_t> order;
  for (const bool asked : {true, false})
    for (std::size_t c = 0; c < views.size(); ++c)
      if (asked_for(views[c]) == asked) order.push_back(c);
  return order;
}

std::string contrasts_section(const RunFolder& run, const ReportContext& context,
                              const std::vector<ContrastView>& views) {
  std::string t = "<section id=\"contrasts\"><h2>Contrasts</h2>";
  if (views.empty()) return t + "<p class=\"note\">No effect has output flag 1: there is no contrast.</p></section>";
  // Worked out once, as it does not depend on the contrast.
  const Abscissa abscissa = mean_expression(run, context);
  bool folded = false;
  for (std::size_t c : contrast_order(views)) {
    const ContrastView& v = views[c];
    // The fold opens at the first one-level effect and closes after the loop. This relies on
    // contrast_order putting those effects last; a contrast after them would be hidden in the fold
    // as well.
    if (!asked_for(v) && !folded) {
      folded = true;
      t += "<details class=\"folded\" id=\"probe-mean\"><summary>Effects of one level against 0 (the probe mean, "
           "far from 0 for every expressed probe): not a comparison of levels; click to open</summary>";
    }
    // The id follows the view's place in views and not the printed order, so in the example of
    // contrast_order the first article printed is contrast2.
    t += one_contrast(v, context, abscissa, static_cast<int>(c) + 1);
  }
  if (folded) t += "</details>";
  return t + "</section>";
}

}  // namespace velix
