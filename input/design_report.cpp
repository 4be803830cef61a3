/*
 * Prints the design held in the analysis state as plain text, in one of two forms. A run from a
 * sample sheet gets a single printout in the sheet's own names; any other gets four sections in
 * turn, on the files, the effects, the residual groups and the confounded pairs, with effects,
 * levels and groups shown by number. Both forms take their counts from the helpers of
 * design_counts, whose vectors and tables have an entry 0 for arrays an effect does not apply to,
 * so the loops over levels start at 1. The state is only read.
 */
#include "input/design_report.h"

#include <string>

#include "core/quoted_text.h"
#include "input/design_counts.h"
#include "input/list_reader.h"

namespace velix {
namespace {

void print_files(const AnalysisState& s, std::FILE* out) {
  std::fprintf(out, "Design read from %s: %d probes, %d arrays in %d data files\n",
               s.names.input_file(trimmed_name(s.parameter_file_name)).c_str(), s.n_probes, s.n_arrays, s.n_data_files);
  // Arrays are numbered on from file to file: with 4 arrays in file 1 and 3 in file 2, the ranges
  // are 1 to 4 and 5 to 7.
  int first = 1;
  // The step adds file f's arrays before f moves on; the other way round it would add the count of
  // the next file.
  for (int f = 1; f <= s.n_data_files; first += s.arrays_in_file[f], ++f)
    std::fprintf(out, "  data file %d, %s: arrays %d to %d\n", f,
                 s.names.input_file(trimmed_name(s.data_file_name[f])).c_str(), first, first + s.arrays_in_file[f] - 1);
}

void print_effects(const AnalysisState& s, std::FILE* out) {
  std::fprintf(out, "\nArrays per level of each effect (model file %s):\n",
               s.names.input_file(trimmed_name(s.model_file_name)).c_str());
  for (int d = 1; d <= s.n_discrete; ++d) {
    const std::vector<int> counts = arrays_per_level(s, d);
    std::fprintf(out, "  effect %d, discrete, %d level%s, prior %g %g:", d, s.effect_levels[d],
                 s.effect_levels[d] == 1 ? "" : "s", s.prior_scale[d], s.prior_df[d]);
    for (int level = 1; level <= s.effect_levels[d]; ++level)
      std::fprintf(out, " %d:%d", level, counts[static_cast<std::size_t>(level)]);
    // Entry 0 is printed only when it is not zero; with it, the counts of an effect add up to all
    // arrays.
    if (counts[0] > 0) std::fprintf(out, " (absent on %d)", counts[0]);
    std::fputc('\n', out);
  }
  for (int c = 1; c <= s.n_continuous; ++c) {
    // Covariates are numbered after the discrete effects: with 2 of those, the first covariate is
    // effect 3. The cov_ fields go by c, not by this number.
    const int e = s.n_discrete + c;
    std::fprintf(out, "  effect %d, continuous, %s prior: %g arrays with a value, mean %g, SD %g\n", e,
                 s.continuous_prior_normal ? "normal" : "flat", s.cov_count[c], s.cov_mean[c], s.cov_sd[c]);
  }
}

void print_groups(const AnalysisState& s, std::FILE* out) {
  const std::vector<int> counts = arrays_per_group(s);
  std::fprintf(out, "\nResidual groups:");
  for (int g = 1; g <= s.n_residual_groups; ++g) std::fprintf(out, " %d:%d", g, counts[static_cast<std::size_t>(g)]);
  std::fprintf(out, " arrays\n");
}

void print_cross_table(const AnalysisState& s, int d1, int d2, const Confounding& c, std::FILE* out) {
  // The pair found earlier carries only the kind and one nested level, so the counts are built
  // again for printing.
  const CrossTable table = cross_table(s, d1, d2);
  std::fprintf(out, "  effects %d and %d, %s confounded; arrays per level, rows effect %d, columns effect %d:\n", d1,
               d2, c.kind == Confounding::fully ? "fully" : "partly", d1, d2);
  // The blank is as wide as the row labels below, and headings and counts share a width of 5, so
  // the columns line up for numbers of up to 5 digits.
  std::fprintf(out, "    %6s", "");
  // Row 0 holds no counts but has the full length, so its size gives the number of columns even if
  // d1 had no levels.
  for (std::size_t l2 = 1; l2 < table[0].size(); ++l2) std::fprintf(out, " %5zu", l2);
  std::fputc('\n', out);
  for (std::size_t l1 = 1; l1 < table.size(); ++l1) {
    std::fprintf(out, "    %6zu", l1);
    for (std::size_t l2 = 1; l2 < table[l1].size(); ++l2) std::fprintf(out, " %5d", table[l1][l2]);
    std::fputc('\n', out);
  }
}

void print_confounded(const AnalysisState& s, std::FILE* out) {
  const std::vector<ConfoundedPair> pairs = confounded_pairs(s);
  std::fprintf(out, "\nConfounded effects:%s\n", pairs.empty() ? " none" : "");
  for (const auto& [d1, d2, how] : pairs) print_cross_table(s, d1, d2, how, out);
}

// A `velix run`: the sheet's names for the effects, levels and groups, and its own files.
void print_sheet_design(const AnalysisState& s, std::FILE* out) {
  std::fprintf(out, "Design from %s and %s: %d probes, %d arrays\n", shown_text(s.names.sheet_file).c_str(),
               shown_text(s.names.matrix_file).c_str(), s.n_probes, s.n_arrays);
  std::fprintf(out, "\nArrays per level of each effect:\n");
  for (int d = 1; d <= s.n_discrete; ++d) {
    const std::vector<int> counts = arrays_per_level(s, d);
    std::fprintf(out, "  %s, %d level%s, prior scale %g, df %g:", shown_text(s.names.effect(d)).c_str(),
                 s.effect_levels[d], s.effect_levels[d] == 1 ? "" : "s", s.prior_scale[d], s.prior_df[d]);
    // The comma goes before each level but the first, as in `a 3, b 4`.
    for (int level = 1; level <= s.effect_levels[d]; ++level)
      std::fprintf(out, "%s %s %d", level > 1 ? "," : "", shown_text(s.names.level(d, level)).c_str(),
                   counts[static_cast<std::size_t>(level)]);
    std::fputc('\n', out);
  }
  for (int c = 1; c <= s.n_continuous; ++c) {
    const int e = s.n_discrete + c;
    std::fprintf(out, "  covariate %s, %s prior: %g arrays with a value other than 0, mean %g, SD %g\n",
                 shown_text(s.names.effect(e)).c_str(), s.continuous_prior_normal ? "normal" : "flat", s.cov_count[c],
                 s.cov_mean[c], s.cov_sd[c]);
  }
  const std::vector<int> counts = arrays_per_group(s);
  // Without a groups column there is no heading to name, so the line gives the total of arrays
  // instead of a list by group.
  if (s.names.groups_column.empty()) {
    std::fprintf(out, "\nResidual groups: one, of all %d arrays\n", s.n_arrays);
  } else {
    std::fprintf(out, "\nResidual groups (column %s):", shown_text(s.names.groups_column).c_str());
    for (int g = 1; g <= s.n_residual_groups; ++g)
      std::fprintf(out, "%s %s %d", g > 1 ? "," : "", shown_text(s.names.group(g)).c_str(),
                   counts[static_cast<std::size_t>(g)]);
    std::fprintf(out, " arrays\n");
  }
  const std::vector<ConfoundedPair> pairs = confounded_pairs(s);
  std::fprintf(out, "\nConfounded effects:%s\n", pairs.empty() ? " none" : "");
  // Pairs of kind `none` are left out by confounded_pairs, so a pair that is not `fully` is
  // `partly`.
  for (const auto& [d1, d2, how] : pairs) {
    const CrossTable table = cross_table(s, d1, d2);
    std::fprintf(out, "  %s and %s, %s confounded; arrays per level, rows %s, columns %s:\n",
                 shown_text(s.names.effect(d1)).c_str(), shown_text(s.names.effect(d2)).c_str(),
                 how.kind == Confounding::fully ? "fully" : "partly", shown_text(s.names.effect(d1)).c_str(),
                 shown_text(s.names.effect(d2)).c_str());
    // A width of 12 pads short names but does not cut long ones: a longer name pushes the rest of
    // its row to the right.
    std::fprintf(out, "    %12s", "");
    for (std::size_t l2 = 1; l2 < table[0].size(); ++l2)
      std::fprintf(out, " %12s", shown_text(s.names.level(d2, static_cast<int>(l2))).c_str());
    std::fputc('\n', out);
    for (std::size_t l1 = 1; l1 < table.size(); ++l1) {
      std::fprintf(out, "    %12s", shown_text(s.names.level(d1, static_cast<int>(l1))).c_str());
      for (std::size_t l2 = 1; l2 < table[l1].size(); ++l2) std::fprintf(out, " %12d", table[l1][l2]);
      std::fputc('\n', out);
    }
  }
}

}  // namespace

void print_design(const AnalysisState& s, std::FILE* out) {
  // The sheet form stands in for all four sections below, so a section added there does not appear
  // for a run from a sheet.
  if (s.names.from_sheet()) return print_sheet_design(s, out);
  print_files(s, out);
  print_effects(s, out);
  print_groups(s, out);
  print_confounded(s, out);
}

}  // namespace velix
