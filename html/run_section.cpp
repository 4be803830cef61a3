// The first section: what was run, on what, with which design and settings.
#include <string>

#include "html/array_levels.h"
#include "html/html_text.h"
#include "html/report_page.h"

namespace velix {
namespace {

// Escapes the key but puts the value in as markup, since callers pass tags and even a whole table
// in it. Any plain text within value_html must therefore go through escape_markup before it gets
// here.
std::string row(const std::string& key, const std::string& value_html) {
  return "<tr><th scope=\"row\">" + escape_markup(key) + "</th><td>" + value_html + "</td></tr>";
}

// Scans every array and adds each comparison as 0 or 1, so a level without arrays gives 0. Arrays,
// effects and levels all count from 1. The state passed must be the one read from the model file
// (context.input).
int arrays_at_level(const AnalysisState& s, int d, int level) {
  int count = 0;
  for (int a = 1; a <= s.n_arrays; ++a) count += array_level(s, a, d) == level;
  return count;
}

// The levels of discrete effect d with their names and, where the model file
// was read, the arrays at each.
std::string levels_cell(const AnalysisState& s, const ReportContext& context, int d) {
  std::string cell;
  // Effects and levels count from 1 while the name vectors count from 0, hence the two
  // subtractions. The vector for this effect needs at least effect_levels[d] names, as the loop
  // does not check its size.
  const auto& names = context.names.level_names[static_cast<std::size_t>(d - 1)];
  for (int level = 1; level <= s.effect_levels[d]; ++level) {
    if (level > 1) cell += ", ";
    cell += "<span class=\"level\">" + escape_markup(names[static_cast<std::size_t>(level - 1)]) + "</span>";
    // A null input means the model file was not read. The counts are then left out here, and
    // design_table drops "(arrays)" from its heading by the same test, so the two must change
    // together.
    if (context.input != nullptr)
      cell += " <span class=\"count\">(" + std::to_string(arrays_at_level(*context.input, d, level)) + ")</span>";
  }
  return cell;
}

std::string design_table(const RunFolder& run, const ReportContext& context) {
  const AnalysisState& s = *run.settings;
  std::string t = "<table class=\"design\"><thead><tr><th>effect</th><th>kind</th><th>levels";
  if (context.input != nullptr) t += " (arrays)";
  t += "</th><th>output</th><th>prior</th></tr></thead><tbody>";
  // The discrete effects come first in the numbering and the covariates follow, so one comparison
  // with n_discrete tells the kind.
  for (int e = 1; e <= s.n_effects; ++e) {
    const bool discrete = e <= s.n_discrete;
    t += "<tr><td>" + escape_markup(context.names.effect_names[static_cast<std::size_t>(e - 1)]) + "</td><td>" +
         (discrete ? "discrete" : "covariate") + "</td><td>";
    // The covariate arrays have a numbering of their own that starts at 1 after the last discrete
    // effect: with two discrete effects, effect 3 reads cov_mean[1] and cov_sd[1].
    if (discrete)
      t += levels_cell(s, context, e);
    else
      t += "mean " + field_text(s.cov_mean[e - s.n_discrete]) + ", SD " + field_text(s.cov_sd[e - s.n_discrete]);
    // Takes a prior text for each effect by position. read_summary_file grows that list to the
    // number of effects, so an effect whose prior was not listed shows an empty cell.
    t += "</td><td>" + std::string(s.effect_output[e] ? "yes" : "no") + "</td><td>" +
         escape_markup(run.summary.prior_texts[static_cast<std::size_t>(e - 1)]) + "</td></tr>";
  }
  t += "</tbody></table>";
  return t;
}

// Gives the number of groups alone when there is no model file; otherwise it goes through the
// arrays once per group. Two groups with 3 and 5 arrays become "2 (arrays per group: 3, 5)".
std::string groups_text(const AnalysisState& s, const ReportContext& context) {
  std::string text = std::to_string(s.n_residual_groups);
  if (context.input == nullptr) return text;
  text += " (arrays per group: ";
  for (int g = 1; g <= s.n_residual_groups; ++g) {
    int arrays = 0;
    for (int a = 1; a <= context.input->n_arrays; ++a) arrays += context.input->residual_group(a) == g;
    text += (g > 1 ? ", " : "") + std::to_string(arrays);
  }
  return text + ")";
}

// Joins two lists that SUMMARY.vlx keeps in different sections: the file names and the arrays per
// file. They are matched by position only, and a file with a count but no name is shown as "?".
std::string data_text(const RunFolder& run) {
  const AnalysisState& s = *run.settings;
  std::string text;
  for (int f = 1; f <= s.n_data_files; ++f) {
    const auto& names = run.summary.data_files;
    text += (f > 1 ? ", " : "") + std::string("<code>") +
            escape_markup(static_cast<std::size_t>(f) <= names.size() ? names[static_cast<std::size_t>(f - 1)] : "?") +
            "</code> (" + std::to_string(s.arrays_in_file[f]) + " arrays)";
  }
  return text + "; " + std::to_string(s.n_arrays) + " arrays in all";
}

// Returns plain text, which run_section escapes. The settings hold the probability limit as its
// complement, so it is turned back here: an upper bound of 0.05 is stored as 0.95 and printed as
// 0.05 again.
std::string selection_text(const AnalysisState& s) {
  std::string text = "probability at most " + short_number(1.0 - s.prob_threshold) + " and ratio at least " +
                     field_text(s.ratio_lower_bound);
  if (s.fdr_applied)
    text += "; FDR by Benjamini and Hochberg, level " + short_number(s.fdr_alpha) + ", a priori null probability " +
            short_number(s.prior_null_prob);
  else
    text += "; no FDR";
  return text;
}

// One table row per recorded file, in the order of the record. The role, path and digest are text
// from the record and are escaped; the byte count is a number and needs no escaping.
std::string files_table(const RunRecord& record) {
  std::string t =
      "<table class=\"files\"><thead><tr><th>file</th><th>path</th><th>bytes</th><th>SHA-256</th></tr>"
      "</thead><tbody>";
  for (const RecordedFile& f : record.files)
    t += "<tr><td>" + escape_markup(f.role) + "</td><td><code>" + escape_markup(f.path) +
         "</code></td><td class=\"num\">" + std::to_string(f.bytes) + "</td><td><code class=\"digest\">" +
         escape_markup(f.sha256) + "</code></td></tr>";
  return t + "</tbody></table>";
}

// What input/run.txt recorded: the command, where and when it ran, with which
// program and seed, on which files.
std::string record_rows(const RunRecord& r) {
  std::string t = row("command", "<code class=\"command\">" + escape_markup(r.command) + "</code>");
  t += row("started in", "<code>" + escape_markup(r.folder) + "</code>, " + escape_markup(r.started));
  // With several chains the range of seeds is shown, one after the other from the first: seed 100
  // with 4 chains gives "seeds 100 to 103". The cast makes the addition unsigned 64-bit, so a
  // large seed does not pass through a signed int.
  t += row("program",
           "velix " + escape_markup(r.version) + ", seed " + std::to_string(r.seed) +
               (r.chains > 1 ? " (chains " + std::to_string(r.chains) + ": seeds " + std::to_string(r.seed) + " to " +
                                   std::to_string(r.seed + static_cast<std::uint64_t>(r.chains) - 1) + ")"
                             : ""));
  // The model and list rows appear only if the record holds a text for them.
  if (!r.model.empty()) t += row("model", escape_markup(r.model));
  if (!r.list.empty()) t += row("the tables' list", escape_markup(r.list));
  // The table of files goes inside this row's cell, which works because row does not escape its
  // value.
  t += row("input files", files_table(r) +
                              "<span class=\"note\">The digests are those <code>sha256sum FILE</code> prints; the "
                              "record is <a href=\"input/run.txt\">input/run.txt</a>.</span>");
  return t;
}

}  // namespace

// Two sources meet here: run.settings holds what the summary file says was run, and context.input,
// which may be null, the model file's arrays. run.settings is dereferenced at once, so it must be
// set before the call.
std::string run_section(const RunFolder& run, const ReportContext& context) {
  const AnalysisState& s = *run.settings;
  const RunSummary& sum = run.summary;
  std::string t = "<section id=\"run\"><h2>The run</h2><table class=\"facts\"><tbody>";
  t += row("folder", "<code>" + escape_markup(run.folder.string()) + "</code>");
  // A run with a record has its parameter and model file under input/, so they are shown with that
  // path after the recorded rows. Without a record the names from the summary stand alone, and a
  // row says why there is no command line or seed.
  if (run.record) {
    t += record_rows(*run.record);
    t += row("made from them", "<code>input/" + escape_markup(sum.parameter_file) + "</code>, <code>input/" +
                                   escape_markup(sum.model_file) +
                                   "</code> and the data files below: the classic run's input, which replays the run");
  } else {
    t += row("parameter file", "<code>" + escape_markup(sum.parameter_file) + "</code>, model file <code>" +
                                   escape_markup(sum.model_file) + "</code>");
    t += row("record", "none: a classic run keeps no record of its command line, seed or file digests");
  }
  t += row("started, ended",
           escape_markup(sum.start_date + " " + sum.start_time + " – " + sum.end_date + " " + sum.end_time));
  t += row("CPU time", escape_markup(sum.cpu_seconds) + " s");
  t += row("data", data_text(run));
  t += row("probes analysed", std::to_string(s.n_probes));
  // A negative number means that the count is not known, and the row is left out. Zero is a real
  // answer and is shown.
  if (run.probes_left_out >= 0)
    t += row("probes left out", std::to_string(run.probes_left_out) + " (listed in <code>input/excluded.tsv</code>)");
  t += row("residual groups", groups_text(s, context));
  t += row("chain", std::to_string(s.burn_in) + " burn-in and " + std::to_string(s.n_sampling) +
                        " sampling iterations, " + std::to_string(run.chains.size()) +
                        (run.chains.size() == 1 ? " chain" : " chains"));
  t += row("selection", escape_markup(selection_text(s)) + "; tables sorted by " + escape_markup(sum.sort_text));
  t += row("report", "written by velix " + escape_markup(context.version));
  t += "</tbody></table><h3>Design</h3>" + design_table(run, context);
  // The note stands directly below the design table, the part of the section that depends on the
  // model file.
  if (!context.input_note.empty()) t += "<p class=\"note\">" + escape_markup(context.input_note) + "</p>";
  return t + "</section>";
}

// The note on repeated checks and the list of warnings are independent: a folder without kept
// warnings gets the note first, then either the list or "No warning."
std::string warnings_section(const RunFolder& run) {
  std::string t = "<section id=\"warnings\"><h2>Warnings and diagnostics</h2>";
  if (!run.kept_warnings)
    t +=
        "<p class=\"note\">This folder has no diagnostics.txt (the classic run shows its warnings on standard error "
        "only): the checks of the input files and of the variance trace are made again here; the check for a collapsed "
        "effect needs the chain itself and is not repeated.</p>";
  // This early return closes the section itself; the path with a list closes the list as well.
  if (run.warnings.empty()) return t + "<p class=\"ok\">No warning.</p></section>";
  t += "<ul class=\"warnings\">";
  for (const std::string& w : run.warnings) t += "<li>" + escape_markup(w) + "</li>";
  return t + "</ul></section>";
}

}  // namespace velix
