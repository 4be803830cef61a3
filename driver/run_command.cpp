#include "driver/run_command.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include "core/analysis_state.h"
#include "core/model_choice.h"
#include "core/output_file.h"
#include "core/quoted_text.h"
#include "core/result_columns.h"
#include "core/result_folder.h"
#include "core/run_record.h"
#include "core/thread_count.h"
#include "core/velix_error.h"
#include "driver/check_command.h"
#include "driver/commands.h"
#include "driver/output_folder.h"
#include "driver/progress_display.h"
#include "driver/report_command.h"
#include "driver/run.h"
#include "driver/run_command_line.h"
#include "driver/several_chains.h"
#include "driver/working_directory.h"
#include "input/analysis_input.h"
#include "matrix/experiment_design.h"
#include "matrix/expression_matrix.h"
#include "matrix/input_folder.h"
#include "matrix/residual_prior_estimate.h"
#include "matrix/sample_selection.h"
#include "matrix/sample_sheet.h"
#include "matrix/sheet_checks.h"
#include "report/chain_sums.h"
#include "tables/q_level_check.h"
#include "tables/write_tables.h"

namespace velix {
namespace {

namespace fs = std::filesystem;

// Flushed, so that a log of both streams keeps the warnings after what they
// follow; the sheet's names in it shown as messages show them.
void say(const std::string& text) {
  std::printf("velix run: %s\n", shown_text(text).c_str());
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

std::string chain_text(const RunCommandLine& line) {
  const RunRequest& r = line.request;
  if (line.settle_length)
    return "a chain that ends once the results have settled (at most " + std::to_string(r.burn_in) + " burn-in and " +
           std::to_string(r.sampling) + " sampling iterations)";
  return std::to_string(r.burn_in) + " burn-in and " + std::to_string(r.sampling) + " sampling iterations" +
         (line.settings.chains > 1 ? " in each of " + std::to_string(line.settings.chains) + " chains" : "");
}

void describe_model(const ExperimentDesign& design, const RunCommandLine& line, const ExpressionMatrix& matrix) {
  std::string model = "the model: mean";
  for (std::size_t e = 1; e < design.discrete.size(); ++e) {
    const DiscreteEffect& effect = design.discrete[e];
    model += "; " + effect.name + " (";
    for (std::size_t l = 0; l < effect.levels.size(); ++l) model += (l ? ", " : "") + effect.levels[l];
    model += std::string(effect.reported ? "" : "; fitted, not reported") + ")";
  }
  for (const Covariate& c : design.covariates)
    model += "; covariate " + c.name + (c.reported ? "" : " (fitted, not reported)");
  model += "; " + plural(static_cast<long>(design.group_names.size()), "residual group", "residual groups");
  say(model);
  say("analysing " + plural(matrix.n_probes(), "probe", "probes") + " on " +
      plural(matrix.n_arrays(), "array", "arrays") + ", " + chain_text(line) + ", seed " +
      std::to_string(line.settings.seed));
}

// Which probes the tables list.
ListRule list_rule(const RunCommandLine& line) {
  return {.q_level = line.request.fdr_alpha, .ratio_bound = line.ratio_given};
}

// The seed of chain 1 of a run: chain I of --chain runs seed + I - 1.
std::uint64_t chain_one_seed(const RunCommandLine& line) {
  return line.settings.seed - static_cast<std::uint64_t>(std::max(line.chain - 1, 0));
}

// The threads and chains the run takes, and what set the number of threads.
void describe_threads(const RunSettings& settings) {
  const ThreadCount count = settings.threads > 0 ? ThreadCount{settings.threads, "--threads"} : default_threads();
  if (settings.chains == 1) return say(plural(count.threads, "thread", "threads") + " (" + count.source + "), 1 chain");
  const ChainSchedule schedule = schedule_chains(settings.chains, count.threads);
  say(plural(count.threads, "thread", "threads") + " (" + count.source + "), " + std::to_string(settings.chains) +
      " chains, " + std::to_string(schedule.at_once) + " at once on " +
      plural(schedule.threads_each, "thread", "threads") + " each");
}

std::string short_number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

// The array effects as asked, and the residual priors estimated from the
// matrix unless asked for flat ones; each said on the screen.
ModelChoice choose_model(const RunCommandLine& line, const ExperimentDesign& design, const ExpressionMatrix& matrix) {
  ModelChoice model;
  model.array_effect = line.settings.model.array_effect;
  const char* arrays = model.array_effect == ArrayEffectMode::weighted ? "weighted by each probe's precision"
                       : model.array_effect == ArrayEffectMode::equal  ? "with equal weights (each array centred)"
                                                                       : "none";
  say(std::string("array effects: ") + arrays + " (--array-effect " + array_effect_word(model.array_effect) + ")");
  if (!line.residual_prior_estimated) {
    say("residual variances: flat prior (--residual-prior flat)");
    return model;
  }
  const std::vector<ResidualPriorEstimate> estimates =
      estimate_residual_priors(design, matrix, model.array_effect != ArrayEffectMode::off);
  std::string text = "residual variances: a prior shared by the probes, estimated from them:";
  for (std::size_t g = 0; g < estimates.size(); ++g) {
    const ResidualPriorEstimate& e = estimates[g];
    model.residual_priors.push_back(e.prior);
    text += (g ? "; " : " ") + (estimates.size() > 1 ? design.group_names[g] + " " : std::string());
    if (e.prior.flat)
      text += "flat (no residual degrees of freedom to estimate it from)";
    else
      text += "d0 " + short_number(e.prior.df) +
              (e.capped ? " (its cap: the variances spread no more than chance)" : "") + ", s0^2 " +
              short_number(e.prior.scale) + " (" + std::to_string(e.residual_df) + " df per probe)";
  }
  say(text);
  return model;
}

// The classic run of DIR/input/params.txt with its result files in DIR.
void run_classic_analysis(AnalysisState& state, const fs::path& out, const RunCommandLine& line) {
  ProgressDisplay progress(stdout, isatty(fileno(stdout)) == 1);
  if (line.settle_length) progress.lengths_are_caps();
  RunOptions options;
  static_cast<RunSettings&>(options) = line.settings;
  options.parameter_file = input_parameter_file;
  options.results_folder = "..";
  if (line.chain > 0)
    options.at_chain_end = [&](const AnalysisState& chain, const TraceDraws& trace) {
      const ChainIdentity identity{.index = line.chain,
                                   .of = line.chain_of,
                                   .seed = chain_one_seed(line),
                                   .burn_in = chain.burn_in,
                                   .sampling = chain.n_sampling,
                                   .group_names = chain.names.design.group_names,
                                   .matrix_file = chain.names.matrix_file,
                                   .sheet_file = chain.names.sheet_file,
                                   .groups_column = chain.names.groups_column,
                                   .array_samples = chain.names.array_samples,
                                   .model = line.settings.model,
                                   .q_level = list_rule(line).q_level,
                                   .ratio_bound = list_rule(line).ratio_bound};
      write_chain_sums(out / chain_sums_file, identity, chain, {.width = trace.effects.size(), .values = trace.values});
    };
  options.settle_length = line.settle_length;
  std::vector<std::string> length_reasons;
  options.length_reasons = &length_reasons;
  options.progress = [&progress](int iteration, int last) { progress.show(iteration, last); };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> dialogue(std::fopen("/dev/null", "w"), std::fclose);
  if (!dialogue) throw VelixError("cannot open", "/dev/null", 0, system_reason());
  {
    WorkingDirectory here(out / "input");
    run_analysis(state, stdin, dialogue.get(), options);
  }
  progress.finish(state.burn_in + state.n_sampling);

  if (line.settle_length) {
    record_chain_lengths(state.results, out / "input", state.burn_in, state.n_sampling);
    say("the chain ran " + std::to_string(state.burn_in) + " burn-in and " + std::to_string(state.n_sampling) +
        " sampling iterations: " + length_reasons.at(0) + "; " + length_reasons.at(1));
  }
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

// The sheet's names for the warnings, the user's own files and options, and
// the paths of the run's result files from where the user started it.
RunNames names_of_run(const RunCommandLine& line, const ExperimentDesign& design, const ExpressionMatrix& matrix) {
  RunNames names;
  names.design = design_names(design, matrix);
  names.input_folder = line.out / "input";
  names.results_folder = line.out;
  names.matrix_file = line.request.expr_file;
  names.sheet_file = line.request.samples_file;
  names.groups_column = line.request.groups;
  names.array_samples = matrix.array_samples;
  return names;
}

// The names of the tables are known before the chain: the check lists them.
void print_table_files(const AnalysisState& state) {
  const std::vector<std::string> files = table_files(result_columns(state), state.names.design);
  std::string list;
  for (const std::string& file : files) list += (list.empty() ? "" : ", ") + file;
  std::printf("\nTables (each name fits a file name and differs from the others in more than case): %s\n",
              shown_text(list).c_str());
}

// What `--check` shows: the classic readers and design checks on the input
// files the run would make, with the design, the warnings and the chain's
// cost; the files are made in a temporary folder and removed. The warnings
// name the user's files and options.
void check_matrix_analysis(const RunCommandLine& line, const SampleSheet& sheet, const ExperimentDesign& design,
                           const ExpressionMatrix& matrix) {
  const TemporaryFolder scratch;
  write_input_folder(nullptr, scratch.path(), line.request, design, matrix, line.settings);
  auto state = std::make_unique<AnalysisState>();
  state->names = names_of_run(line, design, matrix);
  state->conditional_tails = true;   // the run's tables need them, and the cost shown counts them
  state->warnings.show_on(nullptr);  // listed in the report
  check_sheet_design(design, sheet, line.request, state->warnings);
  {
    WorkingDirectory here(scratch.path());
    state->parameter_file_name = parameter_file_field(input_parameter_file);
    read_analysis_input(*state, line.settings.model, line.settings.threads);
  }
  print_check_report(*state, stdout, line.settings.threads, line.settings.chains);
  print_table_files(*state);
  if (line.settle_length)
    std::printf("\nThe chain ends once the results have settled: these lengths, time and memory are its caps.\n");
  std::printf("\nThe run would start; nothing was written.\n");
}

std::string list_words(const RunCommandLine& line) {
  const ListRule rule = list_rule(line);
  return "q at most " + short_number(rule.q_level) +
         (rule.ratio_bound ? ", and a ratio at least " + short_number(line.request.ratio) + "-fold" : "");
}

// What input/run.txt keeps of this run: the command, the user's files as
// they are now, the version, the settings and the tables' list.
void write_record(ResultFolder& results, const fs::path& input_folder, const RunCommandLine& line,
                  const std::string& command) {
  RunRecord record;
  record.version = program_version();
  record.command = command;
  record.folder = fs::current_path().string();
  record.started = local_time_text();
  record.seed = line.settings.seed;  // chain I of several: the seed it drew from, which params.txt replays
  record.chains = line.settings.chains;
  record.model = model_words(line.settings.model);
  record.list = list_words(line);
  record.files = {recorded_file("expression matrix", line.request.expr_file),
                  recorded_file("sample sheet", line.request.samples_file)};
  write_run_record(&results, input_folder / run_record_name, record);
}

void write_diagnostics(const fs::path& out, const AnalysisState& state) {
  OutputFile file(state.results, (out / "diagnostics.txt").string());
  for (const std::string& warning : state.warnings.all()) file.line(warning);
  file.close();
}

void run_matrix_analysis(RunCommandLine line, const std::string& command) {
  if (line.chain > 1)  // chain I of several: the seed of chain I, which its params.txt replays
    line.settings.seed += static_cast<std::uint64_t>(line.chain - 1);
  const fs::path out = fs::absolute(line.out);
  if (line.check) check_output_folder(line.out, line.force);
  auto state = std::make_unique<AnalysisState>();
  // The folder's lock is taken before anything in it is read, removed or
  // written, and held for the whole run, the classic run inside it included.
  std::optional<OutputFolder> folder;
  if (!line.check) folder.emplace(out, line.force, state->warnings);
  state->conditional_tails = true;  // the tables' prob and prob_ratio
  {                                 // the matrix is let go once its input folder is written: the run reads its own copy
    std::vector<std::string> selection;
    const SampleSheet sheet = select_samples(read_sample_sheet(line.request.samples_file, line.request.sample_column),
                                             line.request, selection);
    const ExpressionMatrix matrix =
        read_expression_matrix(line.request.expr_file, sheet, line.request.take_log2, line.settings.threads);
    const ExperimentDesign design = build_design(line.request, sheet, matrix);
    for (const std::string& text : selection) say(text);
    describe_input(matrix, line.check ? fs::path() : line.out);
    describe_model(design, line, matrix);
    describe_threads(line.settings);
    line.settings.model = choose_model(line, design, matrix);
    if (line.check) return check_matrix_analysis(line, sheet, design, matrix);

    folder->prepare({line.request.expr_file, line.request.samples_file});
    state->results = &folder->results();
    write_input_folder(state->results, out / "input", line.request, design, matrix, line.settings);
    write_record(folder->results(), out / "input", line, command);
    folder->results().commit();
    state->names = names_of_run(line, design, matrix);
    check_sheet_design(design, sheet, line.request, state->warnings);
  }
  run_classic_analysis(*state, out, line);
  finish_results_folder(*state, *folder, line.out, list_rule(line), line.settings.threads, state.get());
}

}  // namespace

void finish_results_folder(AnalysisState& state, OutputFolder& folder, const fs::path& shown, const ListRule& rule,
                           int threads, const AnalysisState* input) {
  const fs::path out = folder.path();
  check_q_level(state, state.warnings);
  write_diagnostics(out, state);
  write_tables(state, result_columns(state), state.names.design, out / "tables", rule, threads);
  folder.results().commit();  // the report reads the tables
  write_report(&folder.results(), out, input);
  folder.results().commit();
  folder.finish();
  say("done: the results are in " + shown.string() + "/, the tables in " + (shown / "tables").string() +
      "/, the report in " + (shown / "report.html").string() + " (" +
      plural(static_cast<long>(state.warnings.all().size()), "warning", "warnings") + ", in diagnostics.txt)");
}

int run_command(int argc, char** argv) {
  RunCommandLine line;
  if (const std::optional<int> status = read_run_command_line(argc, argv, line)) return *status;
  const std::string command = command_text("velix", argc, argv);
  return report_failures([&] { run_matrix_analysis(line, command); });
}

}  // namespace velix
