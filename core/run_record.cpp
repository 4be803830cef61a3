/*
 * Gathers the facts of a run, writes them as lines of a key and its cells parted by tabs, and
 * reads such lines back into a RunRecord. Values pass through one_cell on the way out, so that
 * cells_of can split each line at its tabs on the way in. The reader goes by the keys and not by
 * the order of the lines, so a key changed in write_run_record must be changed in read_run_record
 * too.
 */
#include "core/run_record.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "core/output_file.h"
#include "core/sha256.h"
#include "core/velix_error.h"

namespace velix {
namespace {

// Bare where a shell keeps the word as it is, else in single quotes.
std::string shell_word(const std::string& word) {
  // The empty word is not bare: it must be written as '' or the shell would lose the argument.
  const bool bare = !word.empty() && word.find_first_not_of(
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789_./=,:+-@%") == std::string::npos;
  if (bare) return word;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
  // added and the quoting opened again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A tab or line end in a value would break its line: each becomes a blank.
std::string one_cell(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string> cells;
  // getline gives no cell after a last tab, so "folder" with an empty value comes back as one
  // cell.
  std::istringstream in(line);
  for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
  return cells;
}

}  // namespace

std::string command_text(const std::string& program, int argc, const char* const* argv) {
  std::string text = program;
  // Starts at argv[0], so `argv` must begin with the first argument after the program; `program`
  // itself goes in unquoted.
  for (int i = 0; i < argc; ++i) text += " " + shell_word(argv[i]);
  return text;
}

RecordedFile recorded_file(std::string role, const std::filesystem::path& path) {
  std::error_code failure;
  const std::uintmax_t bytes = std::filesystem::file_size(path, failure);
  if (failure) throw VelixError("cannot open", path.string(), 0, failure.message());
  return {std::move(role), path.string(), bytes, file_sha256(path)};
}

void write_run_record(ResultFolder* results, const std::filesystem::path& file, const RunRecord& r) {
  OutputFile out(results, file.string());
  out.line("version\t" + one_cell(r.version));
  out.line("command\t" + one_cell(r.command));
  out.line("folder\t" + one_cell(r.folder));
  out.line("started\t" + one_cell(r.started));
  out.line("seed\t" + std::to_string(r.seed));
  out.line("chains\t" + std::to_string(r.chains));
  // An empty model or list gets no line, and the reader then leaves its field empty.
  if (!r.model.empty()) out.line("model\t" + one_cell(r.model));
  if (!r.list.empty()) out.line("list\t" + one_cell(r.list));
  for (const RecordedFile& f : r.files)
    out.line("file\t" + one_cell(f.role) + "\t" + one_cell(f.path) + "\t" + std::to_string(f.bytes) + "\t" + f.sha256);
  out.close();
}

std::optional<RunRecord> read_run_record(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  RunRecord r;
  bool has_version = false;
  for (std::string line; std::getline(in, line);) {
    // Without this, a file with CR LF line ends would keep a CR at the end of each line's last
    // cell, such as a digest.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> cells = cells_of(line);
    // Blank lines and keys without a value are passed over, which leaves the field at its default.
    if (cells.size() < 2) continue;
    const std::string& key = cells[0];
    const std::string& value = cells[1];
    if (key == "version") {
      r.version = value;
      has_version = true;
    } else if (key == "command") {
      r.command = value;
    } else if (key == "folder") {
      r.folder = value;
    } else if (key == "started") {
      r.started = value;
    } else if (key == "seed") {
      // Text that is no number reads as 0 here, without an error.
      r.seed = std::strtoull(value.c_str(), nullptr, 10);
    } else if (key == "chains") {
      r.chains = std::atoi(value.c_str());
    } else if (key == "model") {
      r.model = value;
    } else if (key == "list") {
      r.list = value;
    } else if (key == "file" && cells.size() == 5) {
      r.files.push_back({cells[1], cells[2], std::strtoull(cells[3].c_str(), nullptr, 10), cells[4]});
    }
  }
  // The version line is what marks a run record: other text files give nothing, even where some of
  // their keys match.
  if (!has_version) return std::nullopt;
  return r;
}

std::string model_words(const ModelChoice& model) {
  // Four significant digits: 12.3456 becomes "12.35", and 4 stays "4".
  const auto short_number = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return std::string(text);
  };
  std::string words = "residual variances: ";
  if (model.residual_priors.empty()) {
    words += "flat prior";
  } else {
    // A flat prior and one with df 4 and scale 0.05 give "a prior shared by the probes, flat d0 4
    // s0^2 0.05".
    words += "a prior shared by the probes,";
    for (const ResidualPrior& prior : model.residual_priors)
      words += prior.flat ? " flat" : " d0 " + short_number(prior.df) + " s0^2 " + short_number(prior.scale);
  }
  return words + "; array effects: " + array_effect_word(model.array_effect);
}

std::string local_time_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace velix
