/*
 * Fills s.design with one row per array, read as one list each, and then derives from the filled
 * table what needs all rows at once. The counts of arrays, effects, levels and residual groups
 * must already be in the state, because they decide how many values each list holds and which are
 * valid. Covariate summaries and group sizes are checked next, and level codes are renumbered
 * last, since the range check on reading compares them with the levels of their own effect.
 */
#include <cmath>
#include <string>

#include "core/standard_deviation.h"
#include "core/velix_error.h"
#include "input/input_checks.h"
#include "input/input_files.h"
#include "input/list_reader.h"

namespace velix {
namespace {

// NaN fails the first comparison, and an infinity passes it but fails the range.
bool is_whole_in(double v, int low, int high) { return v == std::trunc(v) && v >= low && v <= high; }

std::string number_text(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.10g", v);
  return buffer;
}

// A row holds the discrete levels in columns 1 to n_discrete, the continuous values up to
// n_effects, and the residual group in column n_effects + 1.
void read_array_list(ListReader& in, AnalysisState& s, int a) {
  in.begin_list({"the list of array %d", a});
  // Recorded before any value is read, so it is the line where the list begins even if its values
  // run over several lines.
  s.array_place[a] = {in.file_name(), in.line()};
  for (int d = 1; d <= s.n_discrete; ++d) {
    const double code = in.real({"the level of discrete effect %d on array %d", d, a});
    require(is_whole_in(code, 0, s.effect_levels[d]), in,
            "the level " + number_text(code) + " of discrete effect " + std::to_string(d) + " on array " +
                std::to_string(a) + " is not a whole number from 0 to " + std::to_string(s.effect_levels[d]));
    s.design[a][d] = code;
  }
  for (int e = s.n_discrete + 1; e <= s.n_effects; ++e) {
    const Item item{"the value of continuous effect %d on array %d", e, a};
    s.design[a][e] = in.real(item);
    require_value_size(s.design[a][e], in, item.text());
  }
  // With a single group the list holds no group value, and column n_effects + 1 is filled in here.
  if (s.n_residual_groups == 1) {
    s.design[a][s.n_effects + 1] = 1.0;
  } else {
    const double group = in.real({"the residual group of array %d", a});
    require(is_whole_in(group, 1, s.n_residual_groups), in,
            "the residual group " + number_text(group) + " of array " + std::to_string(a) +
                " is not a whole number from 1 to " + std::to_string(s.n_residual_groups));
    s.design[a][s.n_effects + 1] = group;
  }
}

void invalid_model(const std::string& file, const std::string& what) {
  throw VelixError("invalid input", file, 0, what);
}

// Mean and sample standard deviation of each covariate's non-zero values.
void summarise_covariates(AnalysisState& s, const std::string& file) {
  int next_out = 1;
  for (int c = 1; c <= s.n_continuous; ++c) {
    const int e = s.n_discrete + c;
    double sum = 0.0, sum_sq = 0.0, count = 0.0;
    for (int a = 1; a <= s.n_arrays; ++a) {
      const double v = s.design[a][e];
      if (v == 0.0) continue;
      sum += v;
      sum_sq += v * v;
      count += 1.0;
    }
    // This test precedes the general one so that a covariate without non-zero values gets the
    // message about the flat prior; under a normal prior it falls through to the next test.
    if (!s.continuous_prior_normal && count == 0.0)
      invalid_model(file, "continuous effect " + std::to_string(e) +
                              " is 0 on every array; under a flat prior its coefficient has no distribution");
    if (count < 2.0)
      invalid_model(file, "continuous effect " + std::to_string(e) + " has " + std::to_string(static_cast<int>(count)) +
                              " non-zero value(s); its mean and standard deviation need at least two");
    s.cov_count[c] = count;
    // The argument is the sample variance: values 1, 2 and 3 give (3 * 14 - 36) / (2 * 3) = 1. The
    // check above keeps the divisor from being 0.
    s.cov_sd[c] = standard_deviation((count * sum_sq - sum * sum) / ((count - 1.0) * count));
    s.cov_mean[c] = sum / count;
    // Packed without gaps: if only the first and third covariates are printed, they take places 1
    // and 2.
    if (s.effect_output[e] == 1) s.cov_sd_out[next_out++] = s.cov_sd[c];
  }
}

void check_residual_groups(const AnalysisState& s, const std::string& file) {
  for (int g = 1; g <= s.n_residual_groups; ++g) {
    int arrays = 0;
    for (int a = 1; a <= s.n_arrays; ++a) arrays += s.residual_group(a) == g;
    if (arrays < 3)
      invalid_model(file, "residual group " + std::to_string(g) + " has " + std::to_string(arrays) +
                              " array(s); a residual variance needs at least three");
  }
}

// Level codes of effect d become global level indices: the levels of the
// effects before it are counted first. 0 stays 0 (the effect does not apply).
void renumber_levels(AnalysisState& s) {
  // Effect 1 keeps its codes. With 3 levels in effect 1 and 2 in effect 2, codes 1 and 2 of effect
  // 2 become 4 and 5, and effect 3 starts after 5.
  int offset = s.n_discrete >= 1 ? s.effect_levels[1] : 0;
  for (int d = 2; d <= s.n_discrete; ++d) {
    for (int a = 1; a <= s.n_arrays; ++a)
      if (s.design[a][d] != 0.0) s.design[a][d] += offset;
    offset += s.effect_levels[d];
  }
}

}  // namespace

void read_model_file(AnalysisState& s) {
  // The extra value per line leaves room for the residual group.
  ListReader in = ListReader::open(s.model_file_name, "model file", list_file_limit(s.n_arrays, s.n_effects + 1));
  for (int a = 1; a <= s.n_arrays; ++a) read_array_list(in, s, a);
  summarise_covariates(s, in.file_name());
  check_residual_groups(s, in.file_name());
  renumber_levels(s);
}

}  // namespace velix
