// The classic run: the prompt and the .vlx files in the working directory.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis_state.h"
#include "core/run_record.h"
#include "core/run_settings.h"
#include "core/velix_error.h"
#include "driver/commands.h"
#include "driver/run.h"
#include "input/list_reader.h"

namespace velix {
namespace {

// The default seed and the limits on chains and threads are spliced in from their constants, so
// the help text follows them when they change.
std::string usage_text() {
  return "usage: velix [PARAMFILE]\n"
         "       velix [--seed N] [--chains K] [--threads N] [--residual-prior PRIORS]\n"
         "             [--array-effect MODE] [--record FILE] [PARAMFILE]\n"
         "\n"
         "Bayesian analysis of probe-level gene expression by Gibbs sampling.\n"
         "Without PARAMFILE velix asks for the parameter file's name at its prompt;\n"
         "with it, PARAMFILE answers the prompt. The results are written as .vlx\n"
         "files in the working directory.\n"
         "\n"
         "  --seed N   seed the random stream with N (0 to 2^64-1; the default,\n"
         "             " +
         std::to_string(DEFAULT_SEED) +
         ", is the stream of a run without --seed)\n"
         "  --chains K run K independent chains (1 to " +
         std::to_string(MAX_CHAINS) +
         ") from the seeds N, N+1, ...,\n"
         "             pooled into one set of results, as velix run --chains pools them\n"
         "  --threads N\n"
         "             threads of the sampler and of reading the data files (0, the\n"
         "             default: as VELIX_THREADS says below; at most " +
         std::to_string(MAX_THREADS) +
         "); the\n"
         "             results do not depend on it\n"
         "  --residual-prior PRIORS\n"
         "             the residual variances' priors: flat (the default), or one\n"
         "             item per residual group separated by '/', each flat or\n"
         "             D0,S0SQ (a scaled inverse chi-square prior of D0 degrees of\n"
         "             freedom and scale S0SQ), as velix run writes them\n"
         "  --array-effect MODE\n"
         "             the array effects weighted by each probe's precision\n"
         "             (weighted, the default), with equal weights (equal) or\n"
         "             none (off)\n"
         "  --record FILE\n"
         "             once the run has finished, write to FILE what it was run with\n"
         "             (the command, the seed, the chains, the model's choices) and the\n"
         "             size and SHA-256 of its input files; the .vlx files record none\n"
         "             of the options above\n"
         "  --help     show this text and exit\n"
         "  --version  show the version, the commit and the build type, and exit\n"
         "\n"
         "VELIX_THREADS sets the number of threads the sampler uses; without it\n"
         "they are the cores the process may use, within its CPU quota and at\n"
         "most OMP_NUM_THREADS.\n";
}

void print_usage() {
  std::fputs(usage_text().c_str(), stdout);
  // Without named commands the heading below would stand over an empty list.
  if (named_commands().empty()) return;
  std::fputs("\ncommands (velix COMMAND --help tells more):\n", stdout);
  for (const Command& command : named_commands()) std::printf("  %-10s %s\n", command.name, command.summary);
}

// Takes --record FILE (or --record=FILE) out of `words`. Returns what is
// wrong with it, after "velix: ", empty when right or absent.
std::string take_record_option(std::vector<std::string>& words, std::optional<std::string>& file) {
  // A match is erased in place, so the words are walked by index. The loop goes on after a match,
  // which is how a second --record is found.
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A word that merely begins alike, such as --recorder, stays in `words` for classic_command to
    // refuse.
    if (word != "--record" && !word.starts_with("--record=")) continue;
    if (file) return "--record: given twice";
    const bool joined = word != "--record";
    if (!joined && i + 1 == words.size()) return "--record: the file name is missing";
    // For "--record=run.txt" the name is what follows the nine characters of "--record=", here
    // run.txt; in the separate form it is the next word, whatever that looks like. The name is
    // copied, so the erase below cannot change it.
    file = joined ? word.substr(std::string_view("--record=").size()) : words[i + 1];
    if (file->empty()) return "--record: the file name is empty";
    // Refused before the run rather than after it: a record that cannot be written would fail a finished run.
    const std::filesystem::path folder = std::filesystem::path(*file).parent_path();
    if (std::filesystem::is_directory(*file)) return "--record " + *file + ": is a folder";
    // A bare name such as run.txt has an empty parent path, which stands for the working
    // directory. A folder that does not exist fails here as well.
    if (access(folder.empty() ? "." : folder.c_str(), W_OK) != 0)
      return "--record " + *file + ": cannot write into " + (folder.empty() ? std::string(".") : folder.string()) +
             ": " + system_reason();
    // The joined form takes up one word and the separate form two. `word` refers into the vector
    // and must not be used after this.
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(i),
                words.begin() + static_cast<std::ptrdiff_t>(i) + (joined ? 1 : 2));
    // The next word has moved into slot i, so the step forward is undone. At i = 0 the unsigned
    // index wraps round, and the loop's ++i brings it back to 0.
    --i;
  }
  return "";
}

// The record of a finished classic run: what it was run with and on which files.
void write_classic_record(const std::string& file, const AnalysisState& s, const RunSettings& settings,
                          const std::string& command, const std::string& started) {
  RunRecord record;
  record.version = program_version();
  record.command = command;
  record.folder = std::filesystem::current_path().string();
  record.started = started;
  record.seed = settings.seed;
  record.chains = settings.chains;
  record.model = model_words(settings.model);
  record.files.push_back(recorded_file("parameter file", trimmed_name(s.parameter_file_name)));
  record.files.push_back(recorded_file("model file", trimmed_name(s.model_file_name)));
  // Data files are numbered from 1; slot 0 of the name array is not read here.
  for (int f = 1; f <= s.n_data_files; ++f)
    record.files.push_back(recorded_file("data file", trimmed_name(s.data_file_name[static_cast<std::size_t>(f)])));
  // A classic run has no ResultFolder to write through, hence the null.
  write_run_record(nullptr, file, record);
}

}  // namespace

// Answers a lone --help or --version at once, then sifts the arguments in two passes:
// SettingsReader takes the settings and leaves the other words in `positional`, and
// take_record_option takes --record out of those. Returns 0 on success, 1 when the run or its
// record fails, and 2 for a wrong command line, which is found before any analysis state is built.
int classic_command(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    print_usage();
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("velix %s (%s)\n", program_version(), program_build());
    return 0;
  }
  RunOptions options;
  std::vector<std::string> positional;
  if (const std::string wrong = SettingsReader(options, ALL_SETTING_OPTIONS).read(argc, argv, positional);
      !wrong.empty()) {
    std::fprintf(stderr, "velix: %s\n", wrong.c_str());
    return 2;
  }
  std::optional<std::string> record;
  if (const std::string wrong = take_record_option(positional, record); !wrong.empty()) {
    std::fprintf(stderr, "velix: %s\n", wrong.c_str());
    return 2;
  }
  // After both passes at most one word may be left, the parameter file. A single word with a
  // leading dash is an option that neither pass took.
  if (positional.size() > 1 || (positional.size() == 1 && positional[0][0] == '-')) {
    std::fprintf(stderr, "velix: usage: velix [PARAMFILE] (or --help, --version)\n");
    return 2;
  }
  if (positional.size() == 1) options.parameter_file = positional[0];
  const std::string command = command_text("velix", argc - 1, argv + 1);
  return report_failures([&] {
    auto state = std::make_unique<AnalysisState>();
    // Taken before the run because the record, which states it, is written only afterwards.
    const std::string started = local_time_text();
    run_analysis(*state, stdin, stdout, options);
    // Reached only when run_analysis has returned. A failure to write the record still gives
    // status 1, although the run itself has finished.
    if (record) write_classic_record(*record, *state, options, command, started);
  });
}

}  // namespace velix
