#include "driver/report_command.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/design_names.h"
#include "core/output_file.h"
#include "core/quoted_text.h"
#include "core/result_folder.h"
#include "core/velix_error.h"
#include "diagnostics/rechecked_warnings.h"
#include "driver/commands.h"
#include "driver/run_manifest.h"
#include "driver/working_directory.h"
#include "html/report_page.h"
#include "input/design_checks.h"
#include "input/input_files.h"
#include "report/run_folder.h"

namespace velix {
namespace {

constexpr const char* usage_text =
    "usage: velix report [DIR]\n"
    "\n"
    "Writes DIR/report.html (DIR defaults to the working directory): one\n"
    "self-contained page with the results at a glance, the run and its record,\n"
    "its warnings, the chains, every contrast and the residual variances, read\n"
    "from the .vlx files in DIR. Each contrast is ranked and listed as its table\n"
    "in DIR/tables/ has it, where there is one. Names come from\n"
    "DIR/input/probes.tsv and levels.tsv where present; the design, the mean\n"
    "expression and each top probe's values from the run's parameter file\n"
    "(DIR/input/params.txt, else the one SUMMARY.vlx names) where it can be read.\n";

// The parameter file of the run: a `velix run` folder keeps it in input/.
std::filesystem::path parameter_file(const std::filesystem::path& folder, const RunFolder& run) {
  if (std::filesystem::exists(folder / "input" / "params.txt")) return folder / "input" / "params.txt";
  return folder / run.summary.parameter_file;
}

bool same_design(const AnalysisState& a, const AnalysisState& b) {
  if (a.n_probes != b.n_probes || a.n_arrays != b.n_arrays || a.n_discrete != b.n_discrete ||
      a.n_continuous != b.n_continuous || a.n_residual_groups != b.n_residual_groups)
    return false;
  for (int e = 1; e <= a.n_discrete; ++e)
    if (a.effect_levels[e] != b.effect_levels[e]) return false;
  return true;
}

// Reads the run's parameter, model and data files again from the parameter
// file's folder, as the run read them (so that every name and message is the
// run's own), and checks the design as the run did: the warnings stay in the
// state's log. What cannot be read is said in the context's note and left out.
std::unique_ptr<AnalysisState> read_input(const RunFolder& run, const std::filesystem::path& folder,
                                          ReportContext& context) {
  auto input = std::make_unique<AnalysisState>();
  input->warnings.show_on(nullptr);
  const std::filesystem::path params = parameter_file(folder, run);
  if (!std::filesystem::is_regular_file(params)) {
    context.input_note = "Arrays per level are not shown: there is no parameter file " + params.string() + ".";
    return nullptr;
  }
  const WorkingDirectory here(params.parent_path().empty() ? std::filesystem::path(".") : params.parent_path());
  const std::string where = " (in " + params.parent_path().string() + ")";
  try {
    input->parameter_file_name = params.filename().string();
    read_parameter_file(*input);
    read_model_file(*input);
  } catch (const VelixError& error) {
    context.input_note = "Arrays per level are not shown: " + std::string(error.what()) + where;
    return nullptr;
  }
  if (!same_design(*input, *run.settings)) {
    context.input_note =
        "Arrays per level are not shown: " + params.string() + " no longer describes the run of SUMMARY.vlx.";
    return nullptr;
  }
  try {
    read_data_files(*input);
    check_design(*input, input->warnings);
    context.has_expression = true;
  } catch (const VelixError& error) {
    context.input_note = "The mean expression is not shown: " + std::string(error.what()) + where;
  }
  return input;
}

}  // namespace

std::filesystem::path write_report(ResultFolder* results, const std::filesystem::path& folder,
                                   const AnalysisState* run_input) {
  RunFolder run = read_run_folder(folder);
  if (!run.kept_warnings) run.warnings = rechecked_warnings(*run.settings, run.traced_effects, run.chains.front());
  ReportContext context;
  context.version = program_version();
  context.names = read_design_names(folder / "input", *run.settings);
  const std::unique_ptr<AnalysisState> input = run_input ? nullptr : read_input(run, folder, context);
  context.input = run_input ? run_input : input.get();
  context.has_expression = context.has_expression || run_input != nullptr;
  // Without the run's own list, the warnings of the readers and of the design
  // come first, as the run gave them.
  if (!run.kept_warnings && input)
    run.warnings.insert(run.warnings.begin(), input->warnings.all().begin(), input->warnings.all().end());

  // The page is made whole before its file is opened: a table that cannot be
  // read leaves no page behind.
  const std::string page = render_report(run, context);
  const std::filesystem::path file = folder / "report.html";
  OutputFile out(results, file.string());
  out.text(page);
  out.close();
  return file;
}

int report_command(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage_text, stdout);
    return 0;
  }
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "velix: usage: velix report [DIR] (or --help)\n");
    return 2;
  }
  const std::filesystem::path folder = argc == 2 ? argv[1] : ".";
  return report_failures([&] {
    // A folder that is missing holds no run: the report's reader says so.
    if (!std::filesystem::is_directory(folder)) write_report(nullptr, folder);
    WarningLog warnings;
    ResultFolder results(warnings, folder);  // no run writes there meanwhile
    refuse_unfinished_run(folder);
    const std::filesystem::path file = write_report(&results, folder);
    results.commit();
    update_run_manifest(results);
    std::printf("velix: wrote %s\n", shown_text(file.string()).c_str());
  });
}

}  // namespace velix
