// The report of a finished run: one self-contained HTML page (inline CSS and
// SVG, no scripts, nothing fetched) with the results at a glance, the run and
// its record, its warnings, the chains, every contrast and the residual
// variances, in that order.
#pragma once

#include <string>

#include "core/analysis_state.h"
#include "core/design_names.h"
#include "html/contrast_view.h"
#include "report/run_folder.h"

namespace velix {

// What the report knows beside the run's own files.
struct ReportContext {
  std::string version;  // of the program writing the report
  DesignNames names;    // of probes, effects and levels (numbers where none were given)
  // The run's parameter, model and data files read again, when they could be:
  // the design table (arrays per level and group) and the expression values.
  const AnalysisState* input = nullptr;
  bool has_expression = false;  // input->expr holds every probe's values
  std::string input_note;       // why the input files could not be read, or empty
};

std::string render_report(const RunFolder& run, const ReportContext& context);

// The parts of the page, each a <section>.
std::string results_section(const RunFolder& run, const ReportContext& context, const std::vector<ContrastView>& views);
std::string run_section(const RunFolder& run, const ReportContext& context);
std::string warnings_section(const RunFolder& run);
std::string chains_section(const RunFolder& run, const ReportContext& context);
std::string contrasts_section(const RunFolder& run, const ReportContext& context,
                              const std::vector<ContrastView>& views);
std::string residuals_section(const RunFolder& run, const ReportContext& context);

// The contrasts in the page's order: those of effects of two levels or more
// and of covariates first, then the one-level effects (the probe mean); as
// indices into the run's contrasts.
std::vector<std::size_t> contrast_order(const std::vector<ContrastView>& views);

// "EFFECT02: control vs. low dose", "age (coefficient)", "mean": a result column
// in the run's names.
std::string column_title(const ResultColumn& column, const DesignNames& names);

}  // namespace velix
