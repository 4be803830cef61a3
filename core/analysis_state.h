// The analysis state: every setting, count, input table and working table of
// one run, created empty at program start and shared by every stage.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "core/run_names.h"
#include "core/unfilled_allocator.h"
#include "core/warnings.h"

namespace velix {

class ResultFolder;

// Capacities: the limits of what the program accepts. The numbers of probes
// and arrays have none of their own: the memory of the run's tables bounds
// them (core/table_memory.h), up to MAX_COUNT, which leaves a count plus
// one within an int.
inline constexpr int MAX_COUNT = 2147483646;
inline constexpr int MAX_DATA_FILES = 20;
inline constexpr int MAX_EFFECTS = 19;
inline constexpr int MAX_SOLUTION_COLUMNS = 100;
inline constexpr int MAX_RESIDUAL_GROUPS = 10;
inline constexpr int MAX_RESULT_COLUMNS = 79;  // 80 header labels, one for the probe column
// The largest size of a data value or covariate: its square, summed over the
// arrays, must stay finite.
inline constexpr double MAX_VALUE_SIZE = 1e150;

// Digits 1 to 9 then 0: entry i (1-based) spells the number i, and 10 gives 0.
inline constexpr char digit_chars[] = "1234567890";

// A table indexed by probe and column with the probe index fastest: each
// column is one contiguous run of n_probes values. Indices are 1-based.
class ProbeTable {
 public:
  void resize(int n_probes, int n_columns, double value = 0.0);
  // Sized without writing a value: for a table whose every cell is written
  // before it is read.
  void resize_unfilled(int n_probes, int n_columns);
  double& at(int probe, int column) { return data_[index(probe, column)]; }
  double at(int probe, int column) const { return data_[index(probe, column)]; }
  double* column(int column) { return data_.data() + index(1, column); }
  const double* column(int column) const { return data_.data() + index(1, column); }
  int n_probes() const { return n_probes_; }
  int n_columns() const { return n_columns_; }
  std::size_t bytes() const { return data_.size() * sizeof(double); }

 private:
  std::size_t index(int probe, int column) const {
    return static_cast<std::size_t>(column - 1) * static_cast<std::size_t>(n_probes_) +
           static_cast<std::size_t>(probe - 1);
  }
  std::vector<double, UnfilledAllocator<double>> data_;
  int n_probes_ = 0;
  int n_columns_ = 0;
};

// Where an input value was read, for messages about it.
struct SourcePlace {
  std::string file;
  int line = 0;
  // "FILE, line N" as messages begin.
  std::string text() const;
};

// How the array effects are drawn: weighted by each probe's precision (the
// classic model), from the probes' plain mean (equal weights), or left out
// of the model.
enum class ArrayEffectMode { weighted, equal, off };

// The prior of one residual group's variances: flat (the classic model), or
// scaled inverse chi-square with `df` degrees of freedom and scale `scale`,
// shared by every probe.
struct ResidualPrior {
  bool flat = true;
  double df = 0.0;
  double scale = 0.0;
};

struct AnalysisState {
  // Run bookkeeping.
  std::string parameter_file_name = std::string(20, ' ');
  double cpu_start = 0.0, cpu_end = 0.0;
  std::string date_start, time_start, date_end, time_end;
  WarningLog warnings;
  // What the warnings call the effects, levels, groups and files.
  RunNames names;
  // The results folder the run holds, through which every writer of a result
  // file makes it (core/output_file.h); set by the run for as long as it
  // holds the folder, nullptr else (files are then written as named).
  ResultFolder* results = nullptr;

  // Settings of the parameter file. Per-effect tables are 1-based (entry 0 unused).
  int n_data_files = 0;
  std::array<std::string, MAX_DATA_FILES + 1> data_file_name;
  std::array<int, MAX_DATA_FILES + 1> arrays_in_file{};
  int n_probes = 0;
  std::string model_file_name;
  int n_discrete = 0;
  int n_continuous = 0;
  std::array<int, MAX_EFFECTS + 1> effect_levels{};
  std::array<int, MAX_EFFECTS + 1> effect_output{};
  std::array<double, MAX_EFFECTS + 1> prior_scale{};
  std::array<double, MAX_EFFECTS + 1> prior_df{};
  std::string continuous_prior_word;
  bool continuous_prior_normal = false;
  int n_residual_groups = 0;
  double prob_threshold = 0.0;  // 1 - the upper bound as written
  double ratio_lower_bound = 0.0;
  int sort_criterion = 0;
  std::string fdr_code;
  bool fdr_applied = false;
  double fdr_alpha = 0.0;
  double prior_null_prob = 0.0;
  int burn_in = 0;
  int n_sampling = 0;
  // Chains whose sampling draws the posterior sums hold together.
  int n_chains = 1;
  // The model's choices beside the parameter file's: the classic ones unless
  // the command line sets others.
  ArrayEffectMode array_effect_mode = ArrayEffectMode::weighted;
  std::array<ResidualPrior, MAX_RESIDUAL_GROUPS + 1> residual_prior{};  // 1-based
  // velix run: the chain also sums each effect column's tail probabilities
  // under its full conditional (the tail sums below).
  bool conditional_tails = false;

  // Derived counts.
  int n_arrays = 0;
  int n_effects = 0;
  int n_levels_total = 0;
  int n_solution_columns = 0;
  bool missing_mean_warning = false;

  // Input tables. design(a, j): row a = array, column j = effect j or, at
  // n_effects + 1, the residual group; 1-based, stored row by row. The
  // per-array tables (design, array_place, array_effect) hold n_arrays + 1
  // entries once size_array_tables has run.
  std::vector<std::array<double, MAX_EFFECTS + 2>> design;
  ProbeTable expr;  // probe x array
  std::array<double, MAX_EFFECTS + 1> cov_mean{};
  std::array<double, MAX_EFFECTS + 1> cov_sd{};
  std::array<double, MAX_EFFECTS + 1> cov_count{};
  std::array<double, MAX_EFFECTS + 1> cov_sd_out{};

  // Where the checked values came from: the line of each effect's list in the
  // parameter file and of each array's list in the model file.
  std::array<SourcePlace, MAX_EFFECTS + 1> effect_place;
  std::vector<SourcePlace> array_place;
  SourcePlace prior_word_place;  // the prior keyword of the continuous effects

  // Sampler tables.
  std::vector<double> array_effect;
  std::array<double, MAX_EFFECTS + 1> effect_variance{};
  ProbeTable solution;           // probe x solution column
  ProbeTable residual_variance;  // probe x residual group
  ProbeTable precision_sum;      // probe x solution column, sampler scratch

  // Posterior accumulators.
  ProbeTable col_sum;     // probe x result column
  ProbeTable col_sum_sq;  // probe x result column
  std::array<double, MAX_EFFECTS + 1> var_sum{};
  std::array<double, MAX_EFFECTS + 1> var_sum_sq{};
  // With conditional_tails, per probe and result column (effect columns
  // only; the others stay 0): the sums over the sampling iterations of the
  // probabilities, under the column's conditional given the chain's other
  // values, that it lies below 0, above 0, and (level pairs and covariates)
  // beyond the ratio bound in size (sampler/conditional_tails.h).
  ProbeTable tail_below_sum, tail_above_sum, beyond_ratio_sum;
  // The sampling iterations accumulated so far.
  int accumulated_iterations = 0;
  // With several chains: the R-hat of every probe and result column.
  ProbeTable column_rhat;

  // The draws behind the posterior sums: every chain's sampling iterations.
  double draws_summarised() const { return static_cast<double>(n_sampling) * n_chains; }

  // Accessors of the design table with the codes turned into integers by truncation.
  int level_code(int array, int effect) const { return static_cast<int>(design[array][effect]); }
  double covariate(int array, int c) const { return design[array][n_discrete + c]; }
  int residual_group(int array) const { return static_cast<int>(design[array][n_effects + 1]); }
};

// Sizes the per-array tables from n_arrays, once it is known, all zero.
void size_array_tables(AnalysisState& state);

// Sizes the per-probe tables from the counts once the input is read, the
// tail sums only with conditional_tails.
void allocate_tables(AnalysisState& state, int n_result_columns);

// The sampler's starting values: array effects 0, effect variances 1,
// solutions 0 and residual variances 1.
void set_starting_values(AnalysisState& state);

}  // namespace velix
