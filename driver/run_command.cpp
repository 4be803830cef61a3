#include "driver/run_command.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "core/analysis_state.h"
#include "core/output_file.h"
#include "core/result_columns.h"
#include "core/result_folder.h"
#include "core/velix_error.h"
#include "driver/check_command.h"
#include "driver/commands.h"
#include "driver/output_folder.h"
#include "driver/progress_display.h"
#include "driver/report_command.h"
#include "driver/run.h"
#include "driver/run_command_line.h"
#include "driver/working_directory.h"
#include "input/design_checks.h"
#include "input/input_files.h"
#include "matrix/experiment_design.h"
#include "matrix/expression_matrix.h"
#include "matrix/input_folder.h"
#include "matrix/sample_sheet.h"
#include "tables/q_level_check.h"
#include "tables/write_tables.h"

namespace velix {
namespace {

namespace fs = std::filesystem;

// Flushed, so that a log of both streams keeps the warnings after what they follow.
void say(const std::string& text) {
  std::printf("velix run: %s\n", text.c_str());
  std::fflush(stdout);
}

std::string plural(long n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// `out`: the results folder the run writes; empty when it writes none.
void describe_input(const ExpressionMatrix& matrix, const fs::path& out) {
  say("read " + plural(matrix.probes_read, "probe", "probes") + " from " + matrix.file + "; the sheet's " +
      plural(matrix.n_arrays(), "sample is the array", "samples are the arrays") + " of the analysis");
  if (matrix.unlisted_columns > 0)
    say(plural(matrix.unlisted_columns, "sample", "samples") + " of the matrix that the sheet does not list " +
        (matrix.unlisted_columns == 1 ? "is" : "are") + " left out");
  if (!matrix.excluded.empty())
    say(plural(static_cast<long>(matrix.excluded.size()), "probe", "probes") + " with a missing value left out" +
        (out.empty() ? "" : " (listed in " + (out / "input" / "excluded.tsv").string() + ")"));
}

void describe_model(const ExperimentDesign& design, const RunRequest& request, const ExpressionMatrix& matrix) {
  std::string model = "the model: mean";
  for (std::size_t e = 1; e < design.discrete.size(); ++e) {
    const DiscreteEffect& effect = design.discrete[e];
    model += "; " + effect.name + " (";
    for (std::size_t l = 0; l < effect.levels.size(); ++l) model += (l ? ", " : "") + effect.levels[l];
    model += ")";
  }
  for (const Covariate& c : design.covariates) model += "; covariate " + c.name;
  model += "; " + plural(static_cast<long>(design.group_names.size()), "residual group", "residual groups");
  say(model);
  say("analysing " + plural(matrix.n_probes(), "probe", "probes") + " on " +
      plural(matrix.n_arrays(), "array", "arrays") + ", " + std::to_string(request.burn_in) + " burn-in and " +
      std::to_string(request.sampling) + " sampling iterations" +
      (request.seed ? ", seed " + std::to_string(*request.seed) : ""));
}

// The classic run of DIR/input/params.txt with its result files in DIR.
void run_classic_analysis(AnalysisState& state, const fs::path& out, const RunCommandLine& line) {
  ProgressDisplay progress(stdout, isatty(fileno(stdout)) == 1);
  RunOptions options;
  options.parameter_file = input_parameter_file;
  options.results_folder = "..";
  options.threads = line.threads;
  if (line.request.seed) options.seed = *line.request.seed;
  options.chains = line.chains;
  options.progress = [&progress](int iteration, int last) { progress.show(iteration, last); };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> dialogue(std::fopen("/dev/null", "w"), std::fclose);
  if (!dialogue) throw VelixError("cannot open", "/dev/null", 0, system_reason());
  {
    WorkingDirectory here(out / "input");
    run_analysis(state, stdin, dialogue.get(), options);
  }
  progress.finish();
}

// A fresh folder under the system's temporary folder, removed with its files.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "velix-check-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw VelixError("cannot write", pattern, 0, system_reason());
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The sheet's names for the warnings, and the paths of the run's files from
// where the user started it.
RunNames names_of_run(const RunCommandLine& line, const ExperimentDesign& design, const ExpressionMatrix& matrix) {
  return {design_names(design, matrix), line.out / "input", line.out};
}

// What `--check` shows: the classic readers and design checks on the input
// files the run would make, with the design, the warnings and the chain's
// cost; the files are made in a temporary folder and removed. The warnings
// name the files where the run would make them.
void check_matrix_analysis(const RunCommandLine& line, const ExperimentDesign& design, const ExpressionMatrix& matrix) {
  const TemporaryFolder scratch;
  write_input_folder(scratch.path(), line.request, design, matrix);
  auto state = std::make_unique<AnalysisState>();
  state->names = names_of_run(line, design, matrix);
  state->conditional_tails = true;   // the run's tables need them, and the cost shown counts them
  state->warnings.show_on(nullptr);  // listed in the report
  {
    WorkingDirectory here(scratch.path());
    state->parameter_file_name = input_parameter_file;
    state->parameter_file_name.resize(20, ' ');
    read_parameter_file(*state);
    read_model_file(*state);
    read_data_files(*state);
  }
  check_design(*state, state->warnings);
  print_check_report(*state, stdout, line.threads, line.chains);
  std::printf("\nThe run would start; nothing was written.\n");
}

void write_diagnostics(const fs::path& out, const AnalysisState& state) {
  OutputFile file((out / "diagnostics.txt").string());
  for (const std::string& warning : state.warnings.all()) file.line(warning);
  file.close();
}

void run_matrix_analysis(const RunCommandLine& line) {
  const fs::path out = fs::absolute(line.out);
  check_output_folder(line.out, line.force);
  auto state = std::make_unique<AnalysisState>();
  state->conditional_tails = true;     // the tables' prob and prob_ratio
  std::optional<ResultFolder> folder;  // held for the whole run, the classic run inside it included
  {  // the matrix is let go once its input folder is written: the run reads its own copy
    const SampleSheet sheet = read_sample_sheet(line.request.samples_file);
    const ExpressionMatrix matrix = read_expression_matrix(line.request.expr_file, sheet, line.request.take_log2);
    const ExperimentDesign design = build_design(line.request, sheet, matrix);
    describe_input(matrix, line.check ? fs::path() : line.out);
    describe_model(design, line.request, matrix);
    if (line.check) return check_matrix_analysis(line, design, matrix);

    // The folder's lock is taken before an earlier run's files are removed,
    // so that a second run into the folder stops before it touches anything.
    make_output_folder(out);
    folder.emplace(state->warnings, out);
    clear_output_folder(out);
    write_input_folder(out / "input", line.request, design, matrix);
    state->names = names_of_run(line, design, matrix);
  }
  run_classic_analysis(*state, out, line);
  check_q_level(*state, state->warnings);
  write_diagnostics(out, *state);
  write_tables(*state, result_columns(*state), state->names.design, out / "tables",
               {.q_level = line.request.fdr_alpha, .ratio_bound = line.ratio_given});
  write_report(out);
  say("done: the results are in " + line.out.string() + "/, the tables in " + (line.out / "tables").string() +
      "/, the report in " + (line.out / "report.html").string() + " (" +
      plural(static_cast<long>(state->warnings.all().size()), "warning", "warnings") + ", in diagnostics.txt)");
}

}  // namespace

int run_command(int argc, char** argv) {
  RunCommandLine line;
  if (const std::optional<int> status = read_run_command_line(argc, argv, line)) return *status;
  return report_failures([&] { run_matrix_analysis(line); });
}

}  // namespace velix
