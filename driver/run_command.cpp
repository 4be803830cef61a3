#include "driver/run_command.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "core/analysis_state.h"
#include "core/output_file.h"
#include "core/velix_error.h"
#include "driver/commands.h"
#include "driver/output_folder.h"
#include "driver/progress_display.h"
#include "driver/run.h"
#include "driver/run_command_line.h"
#include "matrix/experiment_design.h"
#include "matrix/expression_matrix.h"
#include "matrix/input_folder.h"
#include "matrix/sample_sheet.h"

namespace velix {
namespace {

namespace fs = std::filesystem;

void say(const std::string& text) { std::printf("velix run: %s\n", text.c_str()); }

std::string plural(long n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void describe_input(const ExpressionMatrix& matrix, const fs::path& out) {
  say("read " + plural(matrix.probes_read, "probe", "probes") + " from " + matrix.file + "; the sheet's " +
      plural(matrix.n_arrays(), "sample is the array", "samples are the arrays") + " of the analysis");
  if (matrix.unlisted_columns > 0)
    say(plural(matrix.unlisted_columns, "sample", "samples") + " of the matrix that the sheet does not list " +
        (matrix.unlisted_columns == 1 ? "is" : "are") + " left out");
  if (!matrix.excluded.empty())
    say(plural(static_cast<long>(matrix.excluded.size()), "probe", "probes") +
        " with a missing value left out (listed in " + (out / "input" / "excluded.tsv").string() + ")");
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
      std::to_string(request.sampling) + " sampling iterations");
}

// The working directory of the process while it lives, then the one before.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingDirectory() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  fs::path previous_;
};

// The classic run of DIR/input/params.txt with its result files in DIR.
void run_classic_analysis(AnalysisState& state, const fs::path& out, const RunCommandLine& line) {
  ProgressDisplay progress(stdout, isatty(fileno(stdout)) == 1);
  RunOptions options;
  options.parameter_file = input_parameter_file;
  options.results_folder = "..";
  options.threads = line.threads;
  options.seed = line.seed;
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

void write_diagnostics(const fs::path& out, const AnalysisState& state) {
  OutputFile file((out / "diagnostics.txt").string());
  for (const std::string& warning : state.warnings.all()) file.line(warning);
  file.close();
}

void run_matrix_analysis(const RunCommandLine& line) {
  const fs::path out = fs::absolute(line.out);
  check_output_folder(line.out, line.force);
  const SampleSheet sheet = read_sample_sheet(line.request.samples_file);
  const ExpressionMatrix matrix = read_expression_matrix(line.request.expr_file, sheet, line.request.take_log2);
  const ExperimentDesign design = build_design(line.request, sheet, matrix);
  describe_input(matrix, line.out);
  describe_model(design, line.request, matrix);

  make_output_folder(out, line.force);
  write_input_folder(out / "input", line.request, design, matrix);
  auto state = std::make_unique<AnalysisState>();
  run_classic_analysis(*state, out, line);
  write_diagnostics(out, *state);
  // The tables in DIR/tables/ are written here, from the .vlx files and
  // DIR/input's names, once the tables stage is part of the program.
  say("done: the results are in " + line.out.string() + "/ (" +
      plural(static_cast<long>(state->warnings.all().size()), "warning", "warnings") + ", in diagnostics.txt)");
}

}  // namespace

int run_command(int argc, char** argv) {
  RunCommandLine line;
  if (const std::optional<int> status = read_run_command_line(argc, argv, line)) return *status;
  return report_failures([&] { run_matrix_analysis(line); });
}

}  // namespace velix
