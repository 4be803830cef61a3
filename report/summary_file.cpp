/*
 * Reads the run summary line by line and stores its settings in AnalysisState and its texts in
 * RunSummary. Lines of asterisks that carry a title select the section, and each following line
 * goes to that section's handler, which recognises it by its opening words. Some lines depend on
 * earlier ones: effect numbers are checked against the count of effects, and mean and prior lines
 * belong to the effect listed last. Once all lines are read, the counts are checked against each
 * other and against the program's limits.
 */
#include "report/summary_file.h"

#include <string>

#include "core/result_columns.h"
#include "report/vlx_lines.h"

namespace velix {
namespace {

// A text shorter than the prefix compares unequal; substr shortens the length by itself.
bool starts(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A prior's scale or df as the summary shows it; asterisks (a scale of 1000
// or more) are not a number to show.
std::string prior_field(std::string_view field) {
  return is_asterisks(field) ? "not shown (too wide for its field)" : std::string(field);
}

// Holds references to the lines, settings and summary, so all three must outlive it. read() is the
// one entry point and is meant for a single pass, since the section, the current effect and the
// running totals are not reset.
class SummaryReader {
 public:
  SummaryReader(const VlxLines& in, AnalysisState& s, RunSummary& summary) : in_(in), s_(s), summary_(summary) {}

  void read() {
    // The index is a member so that the helpers can name the current line when they fail.
    for (i_ = 0; i_ < in_.lines.size(); ++i_) {
      const std::string_view text = trimmed(in_.lines[i_]);
      if (starts(text, "****"))
        section_ = text;
      else if (!text.empty())
        read_line(text);
    }
    // Has to wait for the end, because the counts it compares come from several lines and
    // sections.
    check_counts();
  }

 private:
  // Cuts at the first colon only, so "Starting time: 10:20:30" gives "10:20:30". Without a colon,
  // npos + 1 wraps to 0 and the whole text comes back.
  std::string rest(std::string_view text) const { return std::string(trimmed(text.substr(text.find(':') + 1))); }

  // For values that must be readable numbers; value_after_colon is the variant that accepts
  // asterisks.
  double number_after_colon(std::string_view text) const {
    const auto value = vlx_number(rest(text));
    if (!value) in_.fail(i_, "the value of \"" + std::string(text.substr(0, text.find(':'))) + "\" is not a number");
    return *value;
  }
  // A value the program may write as asterisks (too wide for its field): NaN.
  double value_after_colon(std::string_view text) const {
    const auto value = vlx_value(rest(text));
    if (!value) in_.fail(i_, "the value of \"" + std::string(text.substr(0, text.find(':'))) + "\" is not a number");
    return *value;
  }
  // The first call rejects text that is no number with its own message; what fails afterwards is a
  // number that isn't a count from 0 to high.
  int count_after_colon(std::string_view text, int high) const {
    number_after_colon(text);
    const auto count = vlx_count(rest(text), 0, high);
    if (!count) in_.fail(i_, "the count " + rest(text) + " is out of range");
    return *count;
  }
  // The result is used as an index into the per-effect arrays, so the range check guards them. It
  // needs n_effects, so the "Number of effects:" line has to come before any effect's line.
  int effect_number(std::string_view word) const {
    const auto v = vlx_count(word, 1, s_.n_effects);
    if (!v) in_.fail(i_, "the effect number is out of range of the effects counted above");
    return *v;
  }

  void read_line(std::string_view text) {
    // The first matching test wins, so the order matters: a title with both "FILES USED" and
    // "DATA" goes to read_file_name. Lines under a title that matches none of the tests are
    // ignored.
    if (section_.find("DATE / TIME") != std::string_view::npos)
      read_date(text);
    else if (section_.find("FILES USED") != std::string_view::npos)
      read_file_name(text);
    else if (section_.find("DATA") != std::string_view::npos)
      read_data(text);
    else if (section_.find("MODEL") != std::string_view::npos)
      read_model(text);
    else if (section_.find("MCMC") != std::string_view::npos)
      read_chain(text);
    else if (section_.find("FDR") != std::string_view::npos)
      read_fdr(text);
    else if (section_.find("OUTPUT") != std::string_view::npos)
      read_output(text);
  }

  void read_date(std::string_view text) {
    if (starts(text, "Starting date:"))
      summary_.start_date = rest(text);
    else if (starts(text, "Starting time:"))
      summary_.start_time = rest(text);
    else if (starts(text, "End date:"))
      summary_.end_date = rest(text);
    else if (starts(text, "End time:"))
      summary_.end_time = rest(text);
    else if (starts(text, "CPU-time:")) {
      // Kept in a named string because words returns views into its argument. Only the first word
      // is stored, so "12.50 sec" would give "12.50".
      const std::string value = rest(text);
      const auto w = words(value);
      summary_.cpu_seconds = w.empty() ? "" : std::string(w[0]);
    }
  }

  void read_file_name(std::string_view text) {
    // The two file names go to the settings as well as to the summary; the data file names go to
    // the summary alone.
    if (starts(text, "Parameters file:"))
      summary_.parameter_file = s_.parameter_file_name = rest(text);
    else if (starts(text, "Model file:"))
      summary_.model_file = s_.model_file_name = rest(text);
    else if (starts(text, "Data file"))
      summary_.data_files.push_back(rest(text));
  }

  void read_data(std::string_view text) {
    if (starts(text, "Number of probes:")) s_.n_probes = count_after_colon(text, MAX_COUNT);
    if (!starts(text, "Data file")) return;
    // Tested before the counter goes up, so the index used below can't pass MAX_DATA_FILES.
    if (s_.n_data_files == MAX_DATA_FILES) in_.fail(i_, "more data files than the program takes");
    const std::string value = rest(text);
    const auto w = words(value);
    // The upper limit is what the earlier files leave of MAX_COUNT, which keeps the running total
    // n_arrays within MAX_COUNT too.
    const auto arrays = w.empty() ? std::nullopt : vlx_count(w[0], 1, MAX_COUNT - s_.n_arrays);
    if (!arrays) in_.fail(i_, "the number of arrays is out of range");
    // The counter is raised first, so the first file is stored at index 1.
    s_.arrays_in_file[++s_.n_data_files] = *arrays;
    s_.n_arrays += *arrays;
  }

  void read_model(std::string_view text) {
    const auto w = words(text);
    // The labels differ by little: "Discrete effects:" is the count, while "Discrete effect " with
    // its trailing blank is one effect's line. The word counts tested with the latter guard the
    // fixed word positions read from it.
    if (starts(text, "Number of within-probe residual variances:"))
      s_.n_residual_groups = count_after_colon(text, MAX_RESIDUAL_GROUPS);
    else if (starts(text, "Number of effects:"))
      s_.n_effects = count_after_colon(text, MAX_EFFECTS);
    else if (starts(text, "Discrete effects:"))
      s_.n_discrete = count_after_colon(text, MAX_EFFECTS);
    else if (starts(text, "Continuous effects:"))
      s_.n_continuous = count_after_colon(text, MAX_EFFECTS);
    else if (starts(text, "Discrete effect ") && w.size() >= 6)
      read_discrete(w);
    else if (starts(text, "Continuous effect ") && w.size() >= 4) {
      // Remembered for the mean and prior lines that follow, which don't name their effect.
      effect_ = effect_number(w[2]);
      s_.effect_output[effect_] = w[3] == "Print";
    } else if (starts(text, "Mean:") && text.find("SD:") != std::string_view::npos && effect_ > s_.n_discrete) {
      // Two fields of ten characters, after "Mean:" and after "SD:"; asterisks may touch the labels.
      const auto mean = vlx_value(text.substr(5, 10)), sd = vlx_value(text.substr(text.find("SD:") + 3, 10));
      if (!mean || !sd) in_.fail(i_, "the covariate's mean or SD is not a number");
      // Effects are numbered with the discrete ones first, while covariates count from 1 on their
      // own: with 2 discrete effects, effect 3 is covariate 1.
      s_.cov_mean[effect_ - s_.n_discrete] = *mean;
      s_.cov_sd[effect_ - s_.n_discrete] = *sd;
    } else if (starts(text, "Normal prior") && effect_ > 0) {
      // Two fields of six characters after the colon, which may touch.
      const std::string_view fields = text.substr(text.find(':') + 1);
      // The index is in range because effect_ was checked against n_effects, and the resize below
      // has run since that count was read.
      summary_.prior_texts.at(static_cast<std::size_t>(effect_ - 1)) =
          "normal, scale " + prior_field(fixed_field(fields, 0, 6)) + ", df " + prior_field(fixed_field(fields, 1, 6));
      // One flag serves all continuous effects: a normal prior on any of them sets it, and a flat
      // prior on another doesn't clear it.
      if (effect_ > s_.n_discrete) s_.continuous_prior_normal = true;
    } else if (starts(text, "Flat prior") && effect_ > 0) {
      summary_.prior_texts.at(static_cast<std::size_t>(effect_ - 1)) = "flat";
    } else if (starts(text, "WARNING!")) {
      s_.missing_mean_warning = true;
    }
    // Runs after every line of the section, so the list has its full length right after the count
    // is read. It only grows, which leaves texts already stored in place.
    if (summary_.prior_texts.size() < static_cast<std::size_t>(s_.n_effects))
      summary_.prior_texts.resize(static_cast<std::size_t>(s_.n_effects));
  }

  void read_discrete(const std::vector<std::string_view>& w) {
    effect_ = effect_number(w[2]);
    // Limited here already, so that the sum over all effects in check_counts stays small enough
    // for an int.
    const auto levels = vlx_count(w[3], 1, MAX_SOLUTION_COLUMNS);
    if (!levels) in_.fail(i_, "the number of levels is out of range");
    s_.effect_levels[effect_] = *levels;
    s_.effect_output[effect_] = w[5] == "Print";
  }

  void read_chain(std::string_view text) {
    // The limit is the largest 32-bit int, so any count that fits the field is accepted.
    if (starts(text, "Burn-in iterations:"))
      s_.burn_in = count_after_colon(text, 2147483647);
    else if (starts(text, "Sampling iterations:"))
      s_.n_sampling = count_after_colon(text, 2147483647);
  }

  // The presence of a line starting with "Benjamini" is itself the setting. Without it fdr_applied
  // keeps the value it came with.
  void read_fdr(std::string_view text) {
    if (starts(text, "Benjamini"))
      s_.fdr_applied = true;
    else if (starts(text, "Alfa:"))
      s_.fdr_alpha = number_after_colon(text);
    else if (starts(text, "A priori prob."))
      s_.prior_null_prob = number_after_colon(text);
  }

  void read_output(std::string_view text) {
    if (starts(text, "Upper bound for posterior probability:"))
      s_.prob_threshold = 1.0 - number_after_colon(text);
    else if (starts(text, "Lower bound for ratio"))
      s_.ratio_lower_bound = value_after_colon(text);
    else if (starts(text, "Sorting criterion:")) {
      const std::string what = rest(text);
      // Any text other than the two known ones counts as 0, sorting by probe number.
      s_.sort_criterion = what == "POSTERIOR PROBABILITY" ? 1 : what == "RATIO" ? 2 : 0;
      summary_.sort_text = s_.sort_criterion == 1   ? "posterior probability"
                           : s_.sort_criterion == 2 ? "ratio"
                                                    : "probe number";
    }
  }

  // The order matters: the effect counts must agree and each discrete effect must have levels
  // before the sums and result columns derived from them mean anything.
  void check_counts() const {
    if (s_.n_probes < 1) in_.fail_whole("no \"Number of probes\" line: this is not a finished run's summary");
    if (s_.n_discrete + s_.n_continuous != s_.n_effects || s_.n_residual_groups < 1)
      in_.fail_whole("the model section's counts of effects do not add up");
    // Each covariate takes one solution column and each discrete effect one per level: one
    // covariate with effects of 3 and 4 levels makes 8.
    int solution_columns = s_.n_continuous;
    for (int e = 1; e <= s_.n_discrete; ++e) {
      if (s_.effect_levels[e] < 1) in_.fail_whole("discrete effect " + std::to_string(e) + " is not listed");
      solution_columns += s_.effect_levels[e];
    }
    // What the run's parameter file could hold: the report's tables are sized by them.
    if (solution_columns > MAX_SOLUTION_COLUMNS)
      in_.fail_whole("the effects have " + std::to_string(solution_columns) +
                     " levels and covariates in all; a run "
                     "has at most " +
                     std::to_string(MAX_SOLUTION_COLUMNS));
    if (const int results = count_result_columns(s_); results > MAX_RESULT_COLUMNS)
      in_.fail_whole("the model has " + std::to_string(results) + " result columns; a run has at most " +
                     std::to_string(MAX_RESULT_COLUMNS));
  }

  const VlxLines& in_;
  AnalysisState& s_;
  RunSummary& summary_;
  std::size_t i_ = 0;
  // A view into the lines of in_, valid as long as they stay unchanged.
  std::string_view section_;
  // The effect listed last, counted from 1; 0 means none yet, which makes the mean and prior lines
  // before the first effect be ignored.
  int effect_ = 0;
};

}  // namespace

void read_summary_file(const std::filesystem::path& file, AnalysisState& settings, RunSummary& summary) {
  // Must be a named variable: the reader keeps a reference to it and views into its lines
  // throughout read(). If reading fails midway, settings and summary keep what was stored up to
  // then.
  const VlxLines in = read_vlx_lines(file);
  SummaryReader(in, settings, summary).read();
}

}  // namespace velix
