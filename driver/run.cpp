/*
 * Carries an analysis from the parameter file's name to committed result files. run_analysis reads
 * and checks the input, sizes the tables, then runs either one chain or several that are pooled;
 * both ways end with the contrast files and the summary. AnalysisState carries the settings, sums
 * and warnings from step to step. The input is read before the working directory may change, and
 * the results are committed only after the last file is written.
 */
#include "driver/run.h"

#include <memory>
#include <optional>
#include <string>

#include "core/banner.h"
#include "core/result_folder.h"
#include "core/thread_pool.h"
#include "diagnostics/chain_agreement.h"
#include "diagnostics/settling_length.h"
#include "diagnostics/shrinkage_check.h"
#include "diagnostics/trace_check.h"
#include "driver/clock.h"
#include "driver/several_chains.h"
#include "input/design_checks.h"
#include "input/input_files.h"
#include "report/contrast_files.h"
#include "report/overall_files.h"
#include "report/summary_report.h"
#include "sampler/fast/sampler.h"
#include "sampler/gibbs_sampler.h"
#include "sampler/posterior.h"

namespace velix {
namespace {

void write_screen_line(std::FILE* screen, std::string_view text) {
  // Written by length, since a string_view need not end in a null character.
  std::fwrite(text.data(), 1, text.size(), screen);
  std::fputc('\n', screen);
}

// A 20-character text field: cut after the 20th character or blank-padded.
std::string first_20(std::string text) {
  text.resize(20, ' ');
  return text;
}

// The first 20 characters of the next keyboard line.
std::string read_answer(std::FILE* keyboard) {
  std::string line;
  for (int c; (c = std::fgetc(keyboard)) != EOF && c != '\n';) line += static_cast<char>(c);
  // A line ending in CR LF would otherwise leave the CR in the file name. An empty line or an
  // immediate end of input gives 20 blanks.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return first_20(std::move(line));
}

}  // namespace

void record_start(AnalysisState& s) {
  s.cpu_start = cpu_seconds();
  const DateTime now = local_date_time();
  s.date_start = now.date;
  s.time_start = now.time;
}

namespace {

void record_end(AnalysisState& s) {
  s.cpu_end = cpu_seconds();
  const DateTime now = local_date_time();
  s.date_end = now.date;
  s.time_end = now.time;
}

// The run's one chain, as it always was: the overall files are written in
// its last iteration. Returns its trace, still open.
std::unique_ptr<VarianceTrace> run_single_chain(AnalysisState& s, const std::vector<ResultColumn>& columns,
                                                const RunOptions& options, const ChainProgress& progress) {
  auto trace = std::make_unique<VarianceTrace>(s);
  MersenneUniforms uniforms(options.seed);
  const std::unique_ptr<ChainSampler> sampler = choose_sampler(s, uniforms, options.plain_sampler, options.threads);
  std::optional<SettlingLength> length;
  // Stays empty for a chain of fixed length; run_chain then gets a null pointer below.
  if (options.settle_length) length.emplace(s, columns, *trace);
  run_chain(
      s, columns, *sampler, *trace, progress,
      [&] {
        // Must run before finish_variance_summaries, since the receiver saves the raw sums (velix
        // run writes them out for a chain of several).
        if (options.at_chain_end)
          options.at_chain_end(s, {.effects = trace->effects(), .values = trace->sampling_draws()});
        const ColumnLabels labels = build_column_labels(columns);
        finish_variance_summaries(s);
        write_overall_files(s, columns, labels, options.threads);
      },
      length ? &*length : nullptr);
  // The burn-in's reason comes first and the sampling's second; velix run reads them by these
  // positions.
  if (length && options.length_reasons) *options.length_reasons = {length->burn_in_reason(), length->sampling_reason()};
  check_shrinkage(s, columns);
  TraceDraws draws{.effects = trace->effects(), .values = trace->sampling_draws()};
  check_variance_trace(s, draws);
  // Comes after check_variance_trace because draws is moved from here. The caller's vector is
  // replaced and holds this one chain.
  if (options.trace_draws) *options.trace_draws = {std::move(draws)};
  return trace;
}

// The files written once the chain's sums are complete: the contrast files and SUMMARY.vlx.
void write_closing_files(AnalysisState& s, const std::vector<ResultColumn>& columns) {
  write_contrast_files(s, columns);
  // Taken here so that the recorded time includes the contrast files and is set before the summary
  // is written.
  record_end(s);
  write_summary_report(s);
}

}  // namespace

void read_analysis_input(AnalysisState& s, const ModelChoice& model, int threads) {
  read_parameter_file(s);
  read_model_file(s);
  DataReading reading = default_data_reading();
  // Zero threads keeps the reader's default number.
  if (threads > 0) reading.threads = threads;
  read_data_files(s, reading);
  // The choice is applied once the files are read and before check_design, so the design is
  // checked with the model that will run.
  apply_model_choice(model, s);
  check_design(s, s.warnings);
}

void finish_pooled_run(AnalysisState& s, const std::vector<ResultColumn>& columns,
                       const std::vector<TraceDraws>& traces, int threads) {
  // For pooled chains this happens here, once; a single chain does it in its last iteration
  // instead, so a state must not pass through both.
  finish_variance_summaries(s);
  write_overall_files(s, columns, build_column_labels(columns), threads);
  check_shrinkage(s, columns);
  // Each chain's draws are checked alone before the chains are compared with one another.
  for (const TraceDraws& trace : traces) check_variance_trace(s, trace);
  check_chain_agreement(s, traces);
  write_closing_files(s, columns);
}

void run_analysis(AnalysisState& s, std::FILE* keyboard, std::FILE* screen, const RunOptions& options) {
  const ThreadShortfallWarnings thread_shortfall(s.warnings);
  record_start(s);
  write_screen_line(screen, "  ");
  for (std::string_view line : BANNER) write_screen_line(screen, line);
  write_screen_line(screen, " Parameter file:");
  // The prompt has no further output behind it, so it is flushed before the keyboard is waited on.
  std::fflush(screen);
  // Either source yields exactly 20 characters: params.txt gets ten blanks after it, and a longer
  // name is cut.
  s.parameter_file_name = options.parameter_file ? first_20(*options.parameter_file) : read_answer(keyboard);
  write_screen_line(screen, "  ");

  read_analysis_input(s, options.model, options.threads);
  // Relative input names are resolved before this point and result names after it. velix run
  // starts in DIR/input and passes "..", so its results land in DIR.
  if (options.results_folder) std::filesystem::current_path(*options.results_folder);
  const std::vector<ResultColumn> columns = result_columns(s);
  // The tables are sized by the result columns, which depend on the input just read.
  allocate_tables(s, static_cast<int>(columns.size()));
  set_starting_values(s);

  // velix run holds its results folder already; a classic run takes the working directory.
  std::optional<ResultFolder> own_folder;
  if (ResultFolder::held() == nullptr) own_folder.emplace(s.warnings);
  ResultFolder& results = own_folder ? *own_folder : *ResultFolder::held();
  const ChainProgress progress = options.progress ? options.progress : iteration_lines(screen);
  // Declared outside the branches because the single chain's trace stays open while the closing
  // files are written; it stays null for several chains.
  std::unique_ptr<VarianceTrace> trace;
  if (options.chains > 1) {
    std::vector<TraceDraws> traces = run_several_chains(s, columns, options, progress);
    finish_pooled_run(s, columns, traces, options.threads);
    if (options.trace_draws) *options.trace_draws = std::move(traces);
  } else {
    trace = run_single_chain(s, columns, options, progress);
    write_closing_files(s, columns);
  }
  // The trace is closed before the commit, so that its file is complete when the results are put
  // in place. An exception earlier on skips both.
  if (trace) trace->close();
  results.commit();
  write_screen_line(screen, " HAVE A NICE DAY!!!");
}

}  // namespace velix
