/*
 * Pools chains that were run apart into one results folder. The chains' folders are first put in
 * order and checked against each other, so that a wrong set is refused before the output folder is
 * opened. Chain 1's input is then copied into the new folder and read again from there, which
 * rebuilds the design in an AnalysisState. The saved sums of each chain are loaded into that state
 * or a copy of it, pooled, and handed to the finishing steps. The readers use names relative to
 * the working directory, so the order of directory changes matters.
 */
#include "driver/combine_command.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "core/design_names.h"
#include "core/output_file.h"
#include "core/result_columns.h"
#include "core/result_folder.h"
#include "core/run_record.h"
#include "core/velix_error.h"
#include "driver/command_options.h"
#include "driver/commands.h"
#include "driver/output_folder.h"
#include "driver/run.h"
#include "driver/run_command.h"
#include "driver/several_chains.h"
#include "driver/working_directory.h"
#include "input/analysis_input.h"
#include "input/input_files.h"
#include "matrix/input_folder.h"
#include "report/chain_sums.h"

namespace velix {
namespace {

namespace fs = std::filesystem;

struct ChainFolder {
  fs::path folder;    // as given, for messages
  fs::path absolute;  // for reading once the working directory is the results folder
  ChainIdentity identity;
};

// Reads in binary, so that comparisons and copies made from the result are exact to the byte.
// Throws when the file cannot be opened.
std::string read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw VelixError("cannot open", file.string(), 0, system_reason());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// params.txt up to its notes: the replay note names each chain's own seed.
std::string settings_of(const fs::path& params) {
  const std::string text = read_whole(params);
  // The notes begin at the first blank line; a file without one is taken whole.
  const std::size_t notes = text.find("\n\n");
  return notes == std::string::npos ? text : text.substr(0, notes);
}

// The input files that make two chains chains of one analysis.
constexpr const char* compared_inputs[] = {"model.txt", "expression.txt", "probes.tsv", "levels.tsv"};

// Compares the files byte by byte, so even a difference in spacing counts. The first file that
// differs is named in the error, and the rest are not looked at.
void check_same_input(const ChainFolder& first, const ChainFolder& other) {
  const fs::path a = first.folder / "input", b = other.folder / "input";
  const auto differs = [&](const std::string& what) {
    throw VelixError("invalid input", other.folder.string(), 0,
                     "its chain is not of the analysis of " + first.folder.string() + " (" + what + " differs)");
  };
  if (settings_of(a / "params.txt") != settings_of(b / "params.txt")) differs("input/params.txt");
  for (const char* name : compared_inputs)
    if (read_whole(a / name) != read_whole(b / name)) differs(std::string("input/") + name);
}

// The folders in chain order, each checked against the first.
std::vector<ChainFolder> chain_folders(const std::vector<std::string>& folders) {
  std::vector<ChainFolder> chains;
  for (const std::string& folder : folders) {
    const fs::path file = fs::path(folder) / chain_sums_file;
    if (!fs::is_regular_file(file))
      throw VelixError("invalid input", folder, 0,
                       "not the results folder of one chain of velix run --chain I --of K (it has no chain.txt)");
    // The absolute path is fixed now, while the working directory is still the caller's; a
    // relative folder would no longer resolve after combine() moves.
    chains.push_back({folder, fs::absolute(folder), read_chain_identity(file)});
  }
  // Sorting by chain index puts chain 1 in front, whatever the order of the arguments, and brings
  // two folders of the same chain next to each other for the duplicate test below.
  std::sort(chains.begin(), chains.end(),
            [](const ChainFolder& a, const ChainFolder& b) { return a.identity.index < b.identity.index; });
  const ChainFolder& first = chains.front();
  for (std::size_t k = 0; k < chains.size(); ++k) {
    const ChainFolder& c = chains[k];
    // Finishes the sentence that the caller begins: "its chain is one of 3 chains, other" becomes
    // "... other than FIRST".
    const auto refuse = [&](const std::string& what) {
      throw VelixError("invalid input", c.folder.string(), 0, what + " than " + first.folder.string());
    };
    if (c.identity.of != first.identity.of)
      refuse("its chain is one of " + std::to_string(c.identity.of) + " chains, other");
    if (c.identity.seed != first.identity.seed)
      refuse("its chains start from another seed (" + std::to_string(c.identity.seed) + ")");
    if (model_options(c.identity.model) != model_options(first.identity.model))
      refuse("its chain drew with another model (" + model_options(c.identity.model) + ")");
    if (c.identity.burn_in != first.identity.burn_in || c.identity.sampling != first.identity.sampling)
      refuse("its chain ran " + std::to_string(c.identity.burn_in) + " burn-in and " +
             std::to_string(c.identity.sampling) + " sampling iterations, another length");
    // After the sort a duplicate can only be the neighbour before, so one comparison is enough.
    if (k > 0 && c.identity.index == chains[k - 1].identity.index)
      throw VelixError(
          "invalid input", c.folder.string(), 0,
          "it holds chain " + std::to_string(c.identity.index) + ", as " + chains[k - 1].folder.string() + " does");
    if (k > 0) check_same_input(first, c);
  }
  // Chain i must stand in slot i - 1. With chains 1, 2 and 4 of 4, slot 2 holds index 4 when i is
  // 3, so chain 3 is reported missing. The size is tested first, which keeps the index within the
  // vector.
  const int of = first.identity.of;
  for (int i = 1; i <= of; ++i)
    if (static_cast<int>(chains.size()) < i || chains[static_cast<std::size_t>(i - 1)].identity.index != i)
      throw VelixError("invalid input", "velix combine", 0,
                       "chain " + std::to_string(i) + " of " + std::to_string(of) +
                           " is missing: give the folder of every chain, 1 to " + std::to_string(of));
  return chains;
}

// Copies the plain files directly in `from`; subfolders are passed over. The copies are written
// through `results`, like the run's other output.
void copy_input(ResultFolder* results, const fs::path& from, const fs::path& to) {
  for (const auto& entry : fs::directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    OutputFile out(results, (to / entry.path().filename()).string());
    out.text(read_whole(entry.path()));
    out.close();
  }
}

// The record of chain 1's run, made the record of this one: its command,
// where and when it ran, the chains pooled.
void record_combine(ResultFolder* results, const fs::path& input_folder, const ChainIdentity& identity,
                    const std::string& command) {
  const fs::path file = input_folder / run_record_name;
  // This is the copy of chain 1's record that copy_input has put in the new folder. Where chain 1
  // had none, none is made up.
  std::optional<RunRecord> record = read_run_record(file);
  if (!record) return;
  record->command = command;
  record->folder = fs::current_path().string();
  record->started = local_time_text();
  record->seed = identity.seed;
  record->chains = identity.of;
  write_run_record(results, file, *record);
}

// Does the whole job and throws on the first failure. `shown` is the output folder as the user
// typed it, kept for the names in the report, while `out` is its absolute form for file access
// after the working directory has changed.
void combine(const fs::path& shown, const std::vector<std::string>& folders, int threads, bool force,
             const std::string& command) {
  const std::vector<ChainFolder> chains = chain_folders(folders);
  const fs::path out = fs::absolute(shown);
  auto s = std::make_unique<AnalysisState>();
  // The folder is given the state's warning log and the state a pointer to the folder's results.
  // The state is declared first and so is destroyed last.
  OutputFolder folder(out, force, s->warnings);
  s->results = &folder.results();
  std::vector<fs::path> inputs;
  // The chains' own sum files are named as inputs, so that --force does not delete one of them
  // when OUT is itself a chain's folder.
  for (const ChainFolder& chain : chains) inputs.push_back(chain.absolute / chain_sums_file);
  folder.prepare(inputs);
  copy_input(s->results, chains.front().absolute / "input", out / "input");
  // The copied input must be in place before the next steps, which read it back from the new
  // folder.
  folder.results().commit();
  record_combine(s->results, out / "input", chains.front().identity, command);
  record_replay(s->results, out / "input",
                {.seed = chains.front().identity.seed,
                 .chains = chains.front().identity.of,
                 .threads = 0,
                 .model = chains.front().identity.model});

  record_start(*s);
  const ChainIdentity& first = chains.front().identity;
  s->names.input_folder = shown / "input";
  s->names.results_folder = shown;
  s->names.matrix_file = first.matrix_file;
  s->names.sheet_file = first.sheet_file;
  s->names.groups_column = first.groups_column;
  s->names.array_samples = first.array_samples;
  {
    // The input files are named relative to their own folder, so they are read from inside it. The
    // block ends this stay before the results folder becomes the working directory.
    const WorkingDirectory here(out / "input");
    const std::string answer = parameter_file_field("params.txt");
    AnalysisState counts;  // the names need the counts before the design's warnings use them
    counts.parameter_file_name = answer;
    read_parameter_file(counts);
    read_model_file(counts);
    s->names.design = read_design_names(".", counts);
    // Must follow the assignment of the whole design above, which would otherwise overwrite these
    // names.
    s->names.design.group_names = first.group_names;
    s->parameter_file_name = answer;
    read_analysis_input(*s, first.model, threads);
  }
  const WorkingDirectory here(out);
  const std::vector<ResultColumn> columns = result_columns(*s);
  s->conditional_tails = true;
  // The tables are sized once, before the copies are made, so that the copies start with the same
  // layout.
  allocate_tables(*s, static_cast<int>(columns.size()));

  // `copies` owns the states of the second and later chains, and `states` only points at them.
  // Each state has its own allocation, so the pointers stay good while the vector grows.
  std::vector<std::unique_ptr<AnalysisState>> copies;
  std::vector<const AnalysisState*> states;
  std::vector<TraceDraws> traces;
  for (std::size_t k = 0; k < chains.size(); ++k) {
    AnalysisState* state = s.get();
    // The first chain is read into the main state itself, so K chains need K - 1 copies.
    if (k > 0) state = copies.emplace_back(std::make_unique<AnalysisState>(*s)).get();
    const fs::path& chain_folder = chains[k].absolute;
    const ChainTrace trace = read_chain_sums(chain_folder / chain_sums_file, *state);
    states.push_back(state);
    // The chain's number in the pooled run, counted from 1: the folder of chain 3 holds its trace
    // under the first name, and it is copied here under the third.
    const std::string trace_file = trace_file_name(static_cast<int>(k) + 1);
    traces.push_back({trace_file, traced_effects(*s), trace.values});
    OutputFile copy(s->results, trace_file);
    copy.text(read_whole(chain_folder / trace_file_name(1)));  // a chain run apart traces the first name
    copy.close();
  }
  // The main state is both the first chain read and the target of the pooling. The copies can be
  // freed only after this call, since `states` points into them.
  pool_chains(*s, states);
  copies.clear();
  finish_pooled_run(*s, columns, traces, threads);
  folder.results().commit();
  finish_results_folder(*s, folder, shown, {.q_level = first.q_level, .ratio_bound = first.ratio_bound});
}

}  // namespace

// Returns 0 after --help or success, 2 for wrong options and 1 when pooling fails. Both OUT and
// DIR are required, so chain_folders gets at least one folder and may take its front.
int combine_command(int argc, char** argv) {
  CLI::App app(
      "Pools the chains of one analysis, run apart with velix run --chain I --of K, into the results folder OUT:\n"
      "the same tables, .vlx files and report as velix run --chains K.",
      "velix combine");
  std::string out;
  std::vector<std::string> folders;
  int threads = 0;
  bool force = false;
  app.add_option("OUT", out, "the results folder to write")->required();
  app.add_option("DIR", folders, "the results folder of each chain, in any order")->required();
  app.add_option("--threads", threads, "threads of reading the input and writing the results (default: every core)")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--force", force, "write into a results folder that already holds files");
  if (const std::optional<int> status = parse_command_options(app, argc, argv, "combine")) return *status;
  const std::string command = command_text("velix", argc, argv);
  return report_failures([&] { combine(out, folders, threads, force, command); });
}

}  // namespace velix
