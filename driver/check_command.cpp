/*
 * Carries out `velix check`: reads the input as a run would, then reports the design, the warnings
 * and an estimate of time and memory on standard output. The state's warning log gathers messages
 * silently from the start, and the report lists them. The parameter file's folder is entered only
 * for the reading, so its relative file names resolve there. A failure in the reading or in the
 * timed trial ends in the line that the run would not start, and the error is passed on to set the
 * exit status.
 */
#include "driver/check_command.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model_choice.h"
#include "core/quoted_text.h"
#include "core/run_settings.h"
#include "core/velix_error.h"
#include "driver/chain_trial.h"
#include "driver/commands.h"
#include "driver/run_manifest.h"
#include "driver/working_directory.h"
#include "input/analysis_input.h"
#include "input/design_report.h"

namespace velix {
namespace {

constexpr const char* check_usage =
    "usage: velix check [--seed N] [--chains K] [--threads N] [--residual-prior PRIORS]\n"
    "                   [--array-effect MODE] PARAMFILE\n"
    "\n"
    "Reads the parameter file and the model and data files it names, as\n"
    "`velix PARAMFILE` would, and checks them without writing any file. Shows\n"
    "the design (arrays per level of every effect, the residual groups, the\n"
    "cross-tables of confounded effects), every warning, and the time and\n"
    "memory of the chain estimated from a few timed iterations.\n"
    "PARAMFILE may be any path: the files it names are read from its folder,\n"
    "as `cd FOLDER && velix PARAMFILE` reads them (so a velix run's\n"
    "DIR/input/params.txt is checked from anywhere).\n"
    "To check an expression matrix and a sample sheet before a run, use\n"
    "`velix run --check` with the options of the run.\n"
    "The options are those of `velix PARAMFILE` (velix --help): the model's\n"
    "choices change the warnings, and --chains and --threads the estimate;\n"
    "--seed changes nothing shown, and is taken so that a run's command can be\n"
    "checked as it stands.\n"
    "Exit status: 0 when the run would start, 1 when it would not, 2 on wrong\n"
    "arguments.\n";

void print_warnings(const AnalysisState& s, std::FILE* out) {
  std::fprintf(out, "\nWarnings: %s\n", s.warnings.all().empty() ? "none" : "");
  for (const std::string& text : s.warnings.all()) std::fprintf(out, "  velix: warning: %s\n", text.c_str());
}

// Decimal megabytes, of 1000000 bytes; the resident memory is divided by 1e3 because it comes in
// kilobytes.
double megabytes(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

// Several chains: how they share the threads, and the time and memory of them all.
void print_chains_estimate(const ChainEstimate& e, std::FILE* out) {
  std::fprintf(out, "  the %d chains run %d at once, each on %d thread%s\n", e.chains, e.at_once, e.threads,
               e.threads == 1 ? "" : "s");
  std::fprintf(out, "  %d timed iterations of one chain's fast sampler on %d thread%s: %.4g s each\n",
               e.iterations_timed, e.threads, e.threads == 1 ? "" : "s", e.seconds_per_iteration);
  std::fprintf(out,
               "  estimated time of the %d chains: %.3g s (wall clock; pooling and writing the results come on "
               "top)\n",
               e.chains, e.chain_seconds);
  // The tables are counted for all the chains, but the peak was measured with one, so with several
  // chains it is no bound on the run's memory.
  std::fprintf(out,
               "  memory: %.3g MB of tables, %d chains of %.3g MB each; peak resident memory of the trial "
               "(one chain) %.3g MB\n",
               megabytes(e.table_bytes), e.chains, megabytes(e.chain_table_bytes),
               static_cast<double>(e.peak_resident_kb) / 1e3);
}

void print_estimate(const AnalysisState& s, std::FILE* out, int threads, int chains) {
  if (chains > 1)
    std::fprintf(out, "\nChains: %d, each of %d burn-in and %d sampling iterations\n", chains, s.burn_in, s.n_sampling);
  else
    std::fprintf(out, "\nChain: %d burn-in and %d sampling iterations\n", s.burn_in, s.n_sampling);
  // Leaves before the trial, which would otherwise time iterations that the run never draws.
  if (s.burn_in + s.n_sampling == 0) {
    std::fprintf(out, "  a dry run: no chain is drawn\n");
    return;
  }
  const ChainEstimate e = estimate_chain(s, threads, chains);
  // From here on the wording is for a single chain, whose tables are the whole table memory.
  if (e.chains > 1) return print_chains_estimate(e, out);
  std::fprintf(out, "  %d timed iterations of the fast sampler on %d thread%s: %.4g s each\n", e.iterations_timed,
               e.threads, e.threads == 1 ? "" : "s", e.seconds_per_iteration);
  std::fprintf(out, "  estimated time of the chain: %.3g s (wall clock; writing the results comes on top)\n",
               e.chain_seconds);
  std::fprintf(out, "  memory: %.3g MB of tables; peak resident memory of the trial %.3g MB\n",
               megabytes(e.table_bytes), static_cast<double>(e.peak_resident_kb) / 1e3);
}

// The run's reading in the parameter file's folder, as a run started there
// reads its files; a fault names its file by the path from here.
void read_in_folder(AnalysisState& s, const ModelChoice& model, int threads) {
  const std::filesystem::path& folder = s.names.input_folder;
  try {
    // Declared inside the try block so that it is destroyed before the handler below runs. It
    // stays empty when the path has no folder part, and the reading then happens where the command
    // was started.
    std::optional<WorkingDirectory> there;
    if (!folder.empty() && std::filesystem::is_directory(folder)) there.emplace(folder);
    read_analysis_input(s, model, threads);
  } catch (const VelixError& error) {
    // Only a relative file name needs the folder put before it: a fault in data.txt, read for
    // runs/a/params.txt, is reported as runs/a/data.txt. Errors without a file, with an absolute
    // path or from the current folder pass unchanged.
    if (folder.empty() || error.file().empty() || std::filesystem::path(error.file()).is_absolute()) throw;
    throw VelixError(error.kind(), (folder / error.file()).string(), error.line(), error.detail());
  }
}

// The input folder of a `velix run` whose run did not finish.
void warn_of_unfinished_run(const std::filesystem::path& parameter_file, WarningLog& warnings) {
  // Made absolute first because a bare params.txt has an empty parent path, which would hide that
  // the command was started inside an input folder. For DIR/input/params.txt the manifest is
  // looked for in DIR.
  const std::filesystem::path input = std::filesystem::absolute(parameter_file).parent_path();
  if (input.filename() != "input") return;
  try {
    // No manifest, or one marked finished, gives no warning.
    if (const std::optional<RunManifest> manifest = read_run_manifest(input.parent_path());
        manifest && !manifest->finished)
      warnings.add((input.parent_path() / RUN_MANIFEST_FILE).string() + ": " + unfinished_run_text(*manifest));
  } catch (const VelixError&) {
  }
}

}  // namespace

// The estimate comes last because its trial can throw; the design and the warnings are printed by
// then.
void print_check_report(const AnalysisState& s, std::FILE* out, int threads, int chains) {
  print_design(s, out);
  print_warnings(s, out);
  print_estimate(s, out, threads, chains);
}

int check_command(int argc, char** argv) {
  // Help is recognised only as the sole argument; otherwise the arguments go to the settings
  // reader.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(check_usage, stdout);
    return 0;
  }
  RunSettings settings;
  std::vector<std::string> positional;
  // An empty text means that the options were read; what is not an option is left in positional.
  if (const std::string wrong = SettingsReader(settings, ALL_SETTING_OPTIONS).read(argc, argv, positional);
      !wrong.empty()) {
    std::fprintf(stderr, "velix check: %s\n", wrong.c_str());
    return 2;
  }
  // A leftover that starts with a dash is refused here and not taken for a file name.
  if (positional.size() != 1 || positional[0][0] == '-') {
    std::fprintf(stderr, "velix: usage: velix check [OPTION...] PARAMFILE (or --help)\n");
    return 2;
  }
  const int status = report_failures([&] {
    auto state = std::make_unique<AnalysisState>();
    state->warnings.show_on(nullptr);  // listed in the report
    const std::filesystem::path given = positional[0];
    // The path is split in two: the folder is entered for the reading, so the state keeps only the
    // bare file name, which would not resolve there with its folder still in front.
    state->names.input_folder = given.parent_path();
    state->parameter_file_name = parameter_file_field(given.filename().string());
    // Called before the reading, so that this warning is in the log even when the reading fails.
    warn_of_unfinished_run(given, state->warnings);
    try {
      read_in_folder(*state, settings.model, settings.threads);
      print_check_report(*state, stdout, settings.threads, settings.chains);
    } catch (const VelixError& error) {
      // The log shows nothing by itself, so the warnings gathered up to the failure are written
      // out here.
      for (const std::string& text : state->warnings.all()) std::fprintf(stderr, "velix: warning: %s\n", text.c_str());
      const std::string place = message_text(place_text(error.file(), error.line()));
      std::fprintf(stdout, "The run would not start: %s%s%s (the message follows on standard error).\n", place.c_str(),
                   place.empty() ? "" : ": ", error.kind().c_str());
      // Passed on so that report_failures sees the failure and returns its status; the closing
      // line below is then skipped.
      throw;
    }
    std::fprintf(stdout, "\nThe run would start.\n");
  });
  std::fflush(stdout);
  return status;
}

}  // namespace velix
