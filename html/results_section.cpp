// The page's headline: every contrast asked for with its list, its smallest
// q and links to its table and contrast file, the effects fitted but not
// reported, and links to the run's other files.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "html/contrast_view.h"
#include "html/html_text.h"
#include "html/report_page.h"

namespace velix {
namespace {

// The path goes into the link as given, so a relative one is resolved from where the page itself
// lies.
std::string link(const std::string& file) {
  return "<a href=\"" + escape_markup(file) + "\">" + escape_markup(file) + "</a>";
}

// Starts from NaN, for which q >= least is false, so the first finite q is taken whatever its
// size. For NaN, 0.2, 0.05 the result goes from NaN to 0.2 to 0.05. Without a finite q it stays
// NaN, which the table shows as NA.
double smallest_q(const ContrastView& v) {
  double least = NAN;
  for (double q : v.q)
    if (std::isfinite(q) && !(q >= least)) least = q;
  return least;
}

// Effects count from 1 in effect_output and from 0 in effect_names, hence e - 1. With every flag
// at 1 the result is empty and no paragraph appears.
std::string not_reported(const RunFolder& run, const ReportContext& context) {
  std::string names;
  for (int e = 1; e <= run.settings->n_effects; ++e)
    if (run.settings->effect_output[e] != 1)
      names += (names.empty() ? "" : ", ") + escape_markup(context.names.effect_names[static_cast<std::size_t>(e - 1)]);
  if (names.empty()) return {};
  return "<p class=\"note\">Fitted but not reported (output flag 0, as <code>velix run --nuisance</code> sets it): " +
         names + ". They take up their share of every probe's values, and have no contrast.</p>";
}

}  // namespace

std::string results_section(const RunFolder& run, const ReportContext& context,
                            const std::vector<ContrastView>& views) {
  std::string t = "<section id=\"results\"><h2>Results</h2>";
  // Indices into views, in the page's order, without the effects of one level.
  std::vector<std::size_t> asked;
  for (std::size_t c : contrast_order(views))
    if (views[c].listing->column.kind != ColumnKind::single_level) asked.push_back(c);
  if (asked.empty()) {
    t += "<p class=\"note\">The run reports no comparison: no effect of two levels or more and no covariate has "
         "output flag 1.</p>";
  } else {
    // One contrast without a table is enough to drop the table column and to change the wording
    // for all of them, so the rows keep as many cells as the header.
    const bool tables = std::all_of(asked.begin(), asked.end(), [&](std::size_t c) { return views[c].from_table; });
    // One flag per probe, so a probe listed in three contrasts counts once in the headline. Marks
    // other than the three tested do not set it. Each view's mark must hold an entry for every
    // probe.
    std::vector<bool> anywhere(static_cast<std::size_t>(run.settings->n_probes), false);
    for (std::size_t c : asked)
      for (std::size_t i = 0; i < anywhere.size(); ++i)
        if (views[c].mark[i] == Mark::selected || views[c].mark[i] == Mark::listed ||
            views[c].mark[i] == Mark::listed_and_fdr)
          anywhere[i] = true;
    const auto in_any = std::count(anywhere.begin(), anywhere.end(), true);
    t += "<p class=\"headline\"><strong>" + std::to_string(in_any) + " of " + std::to_string(anywhere.size()) +
         " probes</strong> listed in " +
         (asked.size() == 1 ? "the contrast" : "at least one of the " + std::to_string(asked.size()) + " contrasts") +
         " asked for" +
         (tables ? ", by the tables' <code>listed</code> column (docs/tables.md gives its rule)."
                 : ", by the contrast files' lists (probability and ratio bounds; no table in this folder).") +
         "</p><table class=\"numbers results\"><thead><tr><th>contrast</th><th>listed</th><th>up</th><th>down</th>"
         "<th>smallest q</th>" +
         (tables ? "<th>table</th>" : "") + "<th>contrast file</th></tr></thead><tbody>";
    for (std::size_t c : asked) {
      const ContrastView& v = views[c];
      const double q = smallest_q(v);
      // The anchor uses the index in views plus 1, not the row's place in this table: c = 2 links
      // to contrast3 even when it is the first row.
      t += "<tr><td><a href=\"#contrast" + std::to_string(c + 1) + "\">" +
           escape_markup(column_title(v.listing->column, context.names)) + "</a></td><td class=\"num\">" +
           std::to_string(v.n_listed) + "</td><td class=\"num\">" + std::to_string(v.n_up) + "</td><td class=\"num\">" +
           std::to_string(v.n_down) + "</td><td class=\"num\">" + (std::isfinite(q) ? probability_text(q) : "NA") +
           "</td>" + (tables ? "<td>" + link(v.table_file) + "</td>" : "") + "<td>" + link(v.listing->file) +
           "</td></tr>";
    }
    t += "</tbody></table><p class=\"note\">up: higher in the first level named than in the second, or rising "
         "with the covariate; down: the other way.";
    // asked leaves out just the one-level effects, so fewer entries than views means there are
    // some to point to.
    if (asked.size() < views.size())
      t += " Effects of one level against 0 (the probe mean) follow the contrasts, <a href=\"#probe-mean\">folded</a>.";
    t += "</p>";
  }
  t += not_reported(run, context);
  std::string files;
  // Links only what exists in the folder, since not every run leaves all of these files.
  for (const char* file : {"tables/probes.tsv", "diagnostics.txt", "input/run.txt", "SUMMARY.vlx"})
    if (std::filesystem::exists(run.folder / file)) files += (files.empty() ? "" : ", ") + link(file);
  if (!files.empty()) t += "<p class=\"files\">Also in the folder: " + files + ".</p>";
  return t + "</section>";
}

}  // namespace velix
