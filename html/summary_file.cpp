// SUMMARY.vlx read back into the settings the run used.
#include <string>

#include "html/run_folder.h"
#include "html/vlx_lines.h"

namespace velix {
namespace {

// A text shorter than the prefix is no problem: substr then returns what there is, and the
// comparison fails.
bool starts(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Reads the summary in one pass, with two pieces of memory between lines: the current section
// heading, and the effect listed last, to which the mean and prior lines below it belong. The
// order of the lines therefore matters, and counts must come before the effects they limit.
class SummaryReader {
 public:
  SummaryReader(const VlxLines& in, AnalysisState& s, RunSummary& summary) : in_(in), s_(s), summary_(summary) {}

  void read() {
    // The line index is a member so that the helpers can pass the current line to fail.
    for (i_ = 0; i_ < in_.lines.size(); ++i_) {
      const std::string_view text = trimmed(in_.lines[i_]);
      // The whole starred line is kept as the heading, and read_line looks for key words in it.
      if (starts(text, "****"))
        section_ = text;
      else if (!text.empty())
        read_line(text);
    }
    check_counts();
  }

 private:
  // Splits at the first colon only, so a time such as 12:30:05 stays whole. Without a colon, npos
  // + 1 wraps to 0 and the full text comes back. The result is a string of its own, not a view.
  std::string rest(std::string_view text) const { return std::string(trimmed(text.substr(text.find(':') + 1))); }

  double number_after_colon(std::string_view text) const {
    const auto value = vlx_number(rest(text));
    // The next line dereferences the value, so this relies on fail not returning.
    if (!value) in_.fail(i_, "the value of \"" + std::string(text.substr(0, text.find(':'))) + "\" is not a number");
    return *value;
  }
  int count_after_colon(std::string_view text, int high) const {
    // The range is tested before the cast, because converting a double beyond int is undefined.
    // The negated form also refuses NaN, and the second test refuses fractions such as 12.5.
    const double v = number_after_colon(text);
    if (!(v >= 0 && v <= high) || v != static_cast<int>(v))
      in_.fail(i_, "the count " + rest(text) + " is out of range");
    return static_cast<int>(v);
  }
  // Checks against n_effects as read so far, so the "Number of effects:" line has to come before
  // the list of effects.
  int effect_number(std::string_view word) const {
    const auto v = vlx_number(word);
    if (!v || *v != static_cast<int>(*v) || *v < 1 || *v > s_.n_effects)
      in_.fail(i_, "the effect number is out of range of the effects counted above");
    return static_cast<int>(*v);
  }

  // The first matching key word decides, so the order counts for a heading that contains two of
  // them. Lines before the first heading or under an unknown one are ignored.
  void read_line(std::string_view text) {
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
      // words returns views into its argument, so the string needs a name that lives as long as
      // they do. Only the first word is kept, without the unit, as run_section adds its own.
      const std::string value = rest(text);
      const auto w = words(value);
      summary_.cpu_seconds = w.empty() ? "" : std::string(w[0]);
    }
  }

  // The parameter and model file names go to both the summary and the settings. Data files are
  // appended in the order of their lines, the order in which data_text pairs them with the array
  // counts.
  void read_file_name(std::string_view text) {
    if (starts(text, "Parameters file:"))
      summary_.parameter_file = s_.parameter_file_name = rest(text);
    else if (starts(text, "Model file:"))
      summary_.model_file = s_.model_file_name = rest(text);
    else if (starts(text, "Data file"))
      summary_.data_files.push_back(rest(text));
  }

  // In this section a "Data file" line carries the number of arrays, not a name.
  void read_data(std::string_view text) {
    if (starts(text, "Number of probes:")) s_.n_probes = count_after_colon(text, MAX_COUNT);
    if (!starts(text, "Data file")) return;
    // Tested before the counter is raised below, so the index into arrays_in_file never passes
    // MAX_DATA_FILES.
    if (s_.n_data_files == MAX_DATA_FILES) in_.fail(i_, "more data files than the program takes");
    const std::string value = rest(text);
    const auto w = words(value);
    const auto arrays = w.empty() ? std::nullopt : vlx_number(w[0]);
    // The sum is formed as a double, so a huge number is refused here before it could overflow the
    // int total.
    if (!arrays || *arrays < 1 || s_.n_arrays + *arrays > MAX_COUNT)
      in_.fail(i_, "the number of arrays is out of range");
    // The counter is raised first, so files are stored from index 1.
    s_.arrays_in_file[++s_.n_data_files] = static_cast<int>(*arrays);
    s_.n_arrays += static_cast<int>(*arrays);
  }

  void read_model(std::string_view text) {
    const auto w = words(text);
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
      // Makes this the current effect for the mean and prior lines that follow.
      effect_ = effect_number(w[2]);
      s_.effect_output[effect_] = w[3] == "Print";
    } else if (starts(text, "Mean:") && w.size() >= 4 && effect_ > s_.n_discrete) {
      // Covariates are stored from 1 after the discrete effects: with two of those, effect 3 fills
      // slot 1. A mean or SD that is not a number becomes 0 instead of stopping the read.
      s_.cov_mean[effect_ - s_.n_discrete] = vlx_number(w[1]).value_or(0.0);
      s_.cov_sd[effect_ - s_.n_discrete] = vlx_number(w[3]).value_or(0.0);
    } else if (starts(text, "Normal prior") && effect_ > 0) {
      // Two fields of six characters after the colon, which may touch.
      const std::string_view fields = text.substr(text.find(':') + 1);
      // at throws if the list is shorter than the effect number. The resize at the end of this
      // method has normally made room by now, on the line that gave the number of effects.
      summary_.prior_texts.at(static_cast<std::size_t>(effect_ - 1)) =
          "normal, scale " + std::string(fixed_field(fields, 0, 6)) + ", df " + std::string(fixed_field(fields, 1, 6));
      if (effect_ > s_.n_discrete) s_.continuous_prior_normal = true;
    } else if (starts(text, "Flat prior") && effect_ > 0) {
      summary_.prior_texts.at(static_cast<std::size_t>(effect_ - 1)) = "flat";
    } else if (starts(text, "WARNING!")) {
      s_.missing_mean_warning = true;
    }
    // Runs after each line of the section but only ever grows the list, so texts already stored
    // are kept.
    if (summary_.prior_texts.size() < static_cast<std::size_t>(s_.n_effects))
      summary_.prior_texts.resize(static_cast<std::size_t>(s_.n_effects));
  }

  // The third word is the effect, the fourth its number of levels and the sixth the output flag;
  // the caller has checked that there are six. Storing the levels also marks the effect as listed
  // for check_counts.
  void read_discrete(const std::vector<std::string_view>& w) {
    effect_ = effect_number(w[2]);
    const auto levels = vlx_number(w[3]);
    if (!levels || *levels < 1 || *levels > MAX_SOLUTION_COLUMNS) in_.fail(i_, "the number of levels is out of range");
    s_.effect_levels[effect_] = static_cast<int>(*levels);
    s_.effect_output[effect_] = w[5] == "Print";
  }

  // The limit is the largest 32-bit int, so a count that passes can be stored as one.
  void read_chain(std::string_view text) {
    if (starts(text, "Burn-in iterations:"))
      s_.burn_in = count_after_colon(text, 2147483647);
    else if (starts(text, "Sampling iterations:"))
      s_.n_sampling = count_after_colon(text, 2147483647);
  }

  void read_fdr(std::string_view text) {
    if (starts(text, "Benjamini"))
      s_.fdr_applied = true;
    else if (starts(text, "Alfa:"))
      s_.fdr_alpha = number_after_colon(text);
    else if (starts(text, "A priori prob."))
      s_.prior_null_prob = number_after_colon(text);
  }

  // The file gives an upper bound and the settings keep its complement, which selection_text turns
  // back. A sorting criterion other than the two known texts counts as 0, probe number.
  void read_output(std::string_view text) {
    if (starts(text, "Upper bound for posterior probability:"))
      s_.prob_threshold = 1.0 - number_after_colon(text);
    else if (starts(text, "Lower bound for ratio"))
      s_.ratio_lower_bound = number_after_colon(text);
    else if (starts(text, "Sorting criterion:")) {
      const std::string what = rest(text);
      s_.sort_criterion = what == "POSTERIOR PROBABILITY" ? 1 : what == "RATIO" ? 2 : 0;
      summary_.sort_text = s_.sort_criterion == 1   ? "posterior probability"
                           : s_.sort_criterion == 2 ? "ratio"
                                                    : "probe number";
    }
  }

  // Tests what no single line can show, so it runs after the last one. An effect that the counts
  // promise but no line listed is found by its number of levels still being below 1.
  void check_counts() const {
    if (s_.n_probes < 1) in_.fail_whole("no \"Number of probes\" line: this is not a finished run's summary");
    if (s_.n_discrete + s_.n_continuous != s_.n_effects || s_.n_residual_groups < 1)
      in_.fail_whole("the model section's counts of effects do not add up");
    for (int e = 1; e <= s_.n_discrete; ++e)
      if (s_.effect_levels[e] < 1) in_.fail_whole("discrete effect " + std::to_string(e) + " is not listed");
  }

  // The reader owns none of these three, and section_ is a view into the lines, so the lines must
  // outlive it.
  const VlxLines& in_;
  AnalysisState& s_;
  RunSummary& summary_;
  std::size_t i_ = 0;
  std::string_view section_;
  // 0 until an effect has been listed; prior lines before that are ignored.
  int effect_ = 0;
};

}  // namespace

// The array and file counts are added to what the arguments hold, so both should be fresh. A
// failed read can leave them partly filled.
void read_summary_file(const std::filesystem::path& file, AnalysisState& settings, RunSummary& summary) {
  const VlxLines in = read_vlx_lines(file);
  SummaryReader(in, settings, summary).read();
}

}  // namespace velix
