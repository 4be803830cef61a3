/*
 * Writes a run's input as a folder of text files: the parameters, the model, the expression
 * values, the names of the design and the probes left out. The design and the matrix arrive
 * already built; the writers here only format them, each opening, filling and closing its own
 * output file. The parameter file can be changed afterwards, once for the chain's lengths and once
 * for the note with the run's command. Both changes find their lines by the file's layout, value
 * lines, one blank line, then notes, so that layout must hold for them to work.
 */
#include "matrix/input_folder.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/output_file.h"
#include "core/round_trip_text.h"
#include "core/thread_count.h"
#include "core/thread_pool.h"
#include "core/tsv_text.h"
#include "core/velix_error.h"

namespace velix {
namespace {

// Shared by the first writing and by record_chain_lengths, so that a replaced line keeps the form
// of the one it replaces.
const char* const burn_in_note = "burn-in iterations";
const char* const sampling_note = "sampling iterations";

// `values` with a note from column 21 on (or after one blank when longer).
std::string noted(std::string values, const std::string& note) {
  // Pads with blanks to 20 characters, or by one blank when the values fill 20 or more: "1" gets
  // 19 blanks, a text of 24 characters gets one. The result is never empty, so no value line can
  // be taken for the blank line that ends them.
  values.resize(std::max<std::size_t>(values.size() + 1, 20), ' ');
  return values + note;
}

std::string prior_text(const Prior& prior) { return round_trip_text(prior.scale) + " " + round_trip_text(prior.df); }

std::string output_flag(const Covariate& c) { return c.reported ? "1" : "0"; }

// Both the opening of the note and the mark record_replay finds it by: a folder written with
// another wording would no longer be matched.
constexpr std::string_view replay_start = "Lines after the sampling iterations are notes.";

// The note after the values that gives the classic command of the run.
std::string replay_note(const RunSettings& settings) {
  return std::string(replay_start) + " To run this analysis again, here: velix " + settings_options(settings) +
         input_parameter_file;
}

// Reads `folder`'s params.txt, lets `change` change its lines (`notes`: the
// blank line before the notes) and writes it back.
void rewrite_parameters(
    ResultFolder* results, const std::filesystem::path& folder,
    const std::function<void(std::vector<std::string>& lines, std::vector<std::string>::iterator notes,
                             const std::string& file)>& change) {
  const std::string file = (folder / input_parameter_file).string();
  std::vector<std::string> lines;
  {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The loop ends at the end of the file and on a read error alike; only bad() tells the second,
    // which would otherwise pass for a shorter file and be written back cut.
    if (in.bad()) throw VelixError("cannot read", file, 0, system_reason());
  }
  // `notes` is the first empty line, or the end when there is none. It is an iterator into
  // `lines`, so `change` may assign to lines but must not add or remove any before it has finished
  // with `notes`.
  change(lines, std::find(lines.begin(), lines.end(), ""), file);
  // Opened only after `change` has returned: when that throws, the file has not yet been opened
  // for writing.
  OutputFile out(results, file);
  for (const std::string& line : lines) out.line(line);
  out.close();
}

void write_effects(OutputFile& out, const ExperimentDesign& design) {
  out.line(noted(std::to_string(design.discrete.size()),
                 "discrete effects: the probe mean, then the --effect and --nuisance columns"));
  for (const DiscreteEffect& effect : design.discrete)
    out.line(noted(std::to_string(effect.levels.size()) + (effect.reported ? " 1 " : " 0 ") + prior_text(effect.prior),
                   effect.name + ": levels, output flag, prior scale and degrees of freedom"));
  out.line(noted(std::to_string(design.covariates.size()), "covariates"));
  // Without covariates the line for the kind of priors is left out too, so what follows the count
  // 0 is already the number of residual groups.
  if (design.covariates.empty()) return;
  out.line(noted(design.covariates_normal ? "Normal" : "Flat", "priors of the covariates"));
  for (const Covariate& c : design.covariates)
    out.line(design.covariates_normal
                 ? noted(output_flag(c) + " " + prior_text(c.prior), c.name + ": output flag, prior scale and df")
                 : noted(output_flag(c), c.name + ": output flag"));
}

// The value lines carry no keys: their meaning lies in their order, and some are there only when
// an earlier line calls for them (the FDR levels after "FDR-BH", the covariates after their
// count). The notes beside them are for the reader.
void write_parameters(ResultFolder* results, const std::filesystem::path& folder, const RunRequest& r,
                      const ExperimentDesign& design, const ExpressionMatrix& matrix, const RunSettings& settings) {
  OutputFile out(results, (folder / input_parameter_file).string());
  out.line(noted("1", "data files"));
  out.line(noted("expression.txt", "the data file"));
  out.line(noted(std::to_string(matrix.n_arrays()), "arrays (samples) in it"));
  out.line(noted(std::to_string(matrix.n_probes()), "probes"));
  out.line(noted("model.txt", "the model file"));
  write_effects(out, design);
  out.line(noted(std::to_string(design.group_names.size()), "residual groups"));
  out.line(noted(round_trip_text(r.upper) + " " + round_trip_text(r.ratio) + " " + std::to_string(r.sort_criterion),
                 "upper bound for probability, lower bound for ratio, sorting"));
  out.line(noted(r.fdr ? "FDR-BH" : "NOFDR", "false discovery rate count"));
  if (r.fdr)
    out.line(noted(round_trip_text(r.fdr_alpha) + " " + round_trip_text(r.prior_null),
                   "FDR level, a priori null probability"));
  // These two must stay the last lines before the blank one, since record_chain_lengths replaces
  // them by counting back from it.
  out.line(noted(std::to_string(r.burn_in), burn_in_note));
  out.line(noted(std::to_string(r.sampling), sampling_note));
  out.line("");
  out.line(replay_note(settings));
  out.close();
}

// One line per array, in the matrix's order: the level codes of the discrete effects, the
// covariates' values, then the residual group. An array with codes 1 and 2, covariate 0.5 and
// group 1 of two gives "1 2 0.5 1".
void write_model(ResultFolder* results, const std::filesystem::path& folder, const ExperimentDesign& design,
                 const ExpressionMatrix& matrix) {
  OutputFile out(results, (folder / "model.txt").string());
  for (std::size_t a = 0; a < static_cast<std::size_t>(matrix.n_arrays()); ++a) {
    std::string line;
    for (const DiscreteEffect& effect : design.discrete) line += std::to_string(effect.codes[a]) + " ";
    for (const Covariate& c : design.covariates) line += round_trip_text(c.values[a]) + " ";
    // A single group would be the same on every array, so its column is left out; params.txt holds
    // the number of groups.
    if (design.group_names.size() > 1) line += std::to_string(design.groups[a]) + " ";
    // Drops the blank after the last column. The line cannot be empty here, as the design has the
    // probe mean as its first discrete effect.
    line.pop_back();
    out.line(line);
  }
  out.close();
}

// The lines of probes [from, to) into `text`.
void put_value_lines(std::string& text, const ExpressionMatrix& matrix, int from, int to) {
  // The string comes back from an earlier round with that round's lines in it; clearing it drops
  // them and lets its memory serve again.
  text.clear();
  for (int p = from; p < to; ++p) {
    for (int a = 0; a < matrix.n_arrays(); ++a) {
      if (a) text += ' ';
      append_round_trip_text(text, matrix.value(p, a));
    }
    text += '\n';
  }
}

// Its lines made in parts on the threads and written in order: the same file
// from any number of them. A round of parts at a time bounds the text held.
void write_values(ResultFolder* results, const std::filesystem::path& folder, const ExpressionMatrix& matrix,
                  int threads) {
  constexpr int probes_per_part = 128;
  ThreadPool pool(threads);
  std::vector<std::string> parts(static_cast<std::size_t>(pool.threads()) * 4);
  OutputFile out(results, (folder / "expression.txt").string());
  const int n_probes = matrix.n_probes();
  const int round_probes = probes_per_part * static_cast<int>(parts.size());
  for (int start = 0; start < n_probes; start += round_probes) {
    // The parts left, rounded up, but no more than one round holds. With 2 threads a round is 8
    // parts or 1024 probes; of 1100 probes the second round has 76 left, and (76 + 127) / 128
    // gives 1 part, cut off at probe 1100.
    const int n_parts =
        std::min(static_cast<int>(parts.size()), (n_probes - start + probes_per_part - 1) / probes_per_part);
    pool.parallel_for(n_parts, [&](int part) {
      // Made in a string of the task's own: strings side by side share cache lines.
      std::string text = std::move(parts[static_cast<std::size_t>(part)]);
      const int from = start + part * probes_per_part;
      put_value_lines(text, matrix, from, std::min(from + probes_per_part, n_probes));
      parts[static_cast<std::size_t>(part)] = std::move(text);
    });
    // Written on the calling thread once the round's parts are made, by part number, whichever
    // thread finished first.
    for (int part = 0; part < n_parts; ++part) out.text(parts[static_cast<std::size_t>(part)]);
  }
  out.close();
}

// With no probe left out the file still gets its header line.
void write_excluded(ResultFolder* results, const std::filesystem::path& folder, const ExpressionMatrix& matrix) {
  std::string text = "id\treason\n";
  for (const ExcludedProbe& probe : matrix.excluded) {
    put_tsv_text(text, probe.id);
    text += '\t';
    put_tsv_text(text, probe.reason);
    text += '\n';
  }
  OutputFile out(results, (folder / "excluded.tsv").string());
  out.text(text);
  out.close();
}

}  // namespace

DesignNames design_names(const ExperimentDesign& design, const ExpressionMatrix& matrix) {
  DesignNames names;
  names.probe_ids = matrix.probe_ids;
  for (const DiscreteEffect& effect : design.discrete) {
    names.effect_names.push_back(effect.name);
    names.level_names.push_back(effect.levels);
  }
  for (const Covariate& c : design.covariates) {
    // A covariate has no levels but still takes an empty list, so that effect_names and
    // level_names keep the same index for the same effect: the discrete ones first, then the
    // covariates, as in the parameter file and the model.
    names.effect_names.push_back(c.name);
    names.level_names.emplace_back();
  }
  names.group_names = design.group_names;
  return names;
}

void write_input_folder(ResultFolder* results, const std::filesystem::path& folder, const RunRequest& request,
                        const ExperimentDesign& design, const ExpressionMatrix& matrix, const RunSettings& settings) {
  write_parameters(results, folder, request, design, matrix, settings);
  write_model(results, folder, design, matrix);
  // A thread setting of 0 stands for the machine's default number, resolved here because the pool
  // is given the count as it is.
  write_values(results, folder, matrix, settings.threads > 0 ? settings.threads : default_thread_count());
  write_design_names(results, folder, design_names(design, matrix));
  write_excluded(results, folder, matrix);
}

// Needs the parameter file already in the folder, as write_input_folder leaves it; all its other
// lines are written back as they were read.
void record_chain_lengths(ResultFolder* results, const std::filesystem::path& folder, int burn_in, int sampling) {
  rewrite_parameters(
      results, folder,
      [&](std::vector<std::string>& lines, std::vector<std::string>::iterator notes, const std::string& file) {
        // The lengths are the last two lines of values, before the blank line of the notes.
        if (notes - lines.begin() < 2) throw VelixError("invalid input", file, 0, "the chain's lengths are missing");
        *(notes - 2) = noted(std::to_string(burn_in), burn_in_note);
        *(notes - 1) = noted(std::to_string(sampling), sampling_note);
      });
}

void record_replay(ResultFolder* results, const std::filesystem::path& folder, const RunSettings& settings) {
  rewrite_parameters(
      results, folder,
      [&](std::vector<std::string>& lines, std::vector<std::string>::iterator notes, const std::string& file) {
        // Searched from the blank line on, so a value line can never be taken for the note. The
        // whole line is replaced, with the command built anew from `settings`.
        const auto note =
            std::find_if(notes, lines.end(), [](const std::string& line) { return line.starts_with(replay_start); });
        if (note == lines.end()) throw VelixError("invalid input", file, 0, "the note that repeats the run is missing");
        *note = replay_note(settings);
      });
}

}  // namespace velix
