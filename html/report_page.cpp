/*
 * Joins the head, the inline style sheet, the navigation and the sections into one string. Names
 * and paths from the run go through escape_markup here, while the section functions return
 * finished markup that is added as it is. run.settings must be set, since the probe count is read
 * through it.
 */
#include "html/report_page.h"

#include "html/html_text.h"
#include "html/page_style.h"

namespace velix {

std::string render_report(const RunFolder& run, const ReportContext& context) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>VELIX report: " +
      escape_markup(run.folder.filename().string()) + "</title><style>" + page_style() +
      "</style></head><body><header><div class=\"inner\"><h1>VELIX report</h1><p>" +
      escape_markup(run.folder.string()) + " &middot; " + std::to_string(run.settings->n_probes) + " probes &middot; " +
      escape_markup(run.summary.end_date + " " + run.summary.end_time) +
      "</p></div></header><nav><div class=\"inner\"><a href=\"#results\">Results</a><a href=\"#run\">The run</a>"
      "<a href=\"#warnings\">Warnings (" +
      std::to_string(run.warnings.size()) +
      ")</a>"
      "<a href=\"#chains\">Chains</a><a href=\"#contrasts\">Contrasts</a>"
      "<a href=\"#residuals\">Residual variances</a></div></nav><main>";
  // Built once and passed to both results_section and contrasts_section, because results_section
  // numbers its links by index into this vector.
  const std::vector<ContrastView> views = view_contrasts(run, context.names);
  page += results_section(run, context, views);
  page += run_section(run, context);
  page += warnings_section(run);
  page += chains_section(run, context);
  page += contrasts_section(run, context, views);
  page += residuals_section(run, context);
  // Closes the main element opened at the end of the first string.
  page += "<footer>Written by velix " + escape_markup(context.version) +
          " from the run's result files. Self-contained: no script, font or image is "
          "fetched.</footer></main></body></html>\n";
  return page;
}

}  // namespace velix
