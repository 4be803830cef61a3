/*
 * Writes the run's summary as a text file, section by section under starred headings.
 * write_summary_report opens the file and hands it with the state to one writer per group of
 * sections, so the order of those calls is the order in the report. Lines with aligned fields are
 * built by chaining calls on Fixed, which appends each field to one string. The state is only
 * read, and its per-file and per-effect arrays are indexed from 1.
 */
#include "report/summary_report.h"

#include <charconv>
#include <cmath>
#include <string>

#include "core/output_fields.h"
#include "core/output_file.h"

namespace velix {

// The result has 6 characters, padded on the left. One decimal is tried first, then none: 250000
// gives 2.5E+5, while 1.0E+10 would take 7 characters and becomes 1E+10 after one blank.
std::string prior_degrees_text(double df) {
  char text[32];
  const auto with = [&](int digits) {
    const auto end = std::to_chars(text, text + sizeof text, df, std::chars_format::scientific, digits).ptr;
    std::string_view written(text, static_cast<std::size_t>(end - text));
    const std::size_t e = written.find('e');
    int exponent = 0;
    // Reading starts after the e and its sign, since from_chars takes no plus sign. The conversion
    // also drops the leading zero that to_chars writes, so e+05 gives 5; the sign is put back from
    // the text.
    std::from_chars(written.data() + e + 2, written.data() + written.size(), exponent);
    const char* sign = written[e + 1] == '-' ? "E-" : "E+";
    return std::string(written.substr(0, e)) + sign + std::to_string(exponent);
  };
  // Tested before any formatting because to_chars writes inf or nan without an e, and the search
  // for it would find nothing.
  if (!std::isfinite(df)) return "******";
  std::string shown = with(1);
  if (shown.size() > 6) shown = with(0);
  // Still too long for a negative value with a three-digit exponent: -1E+100 has 7 characters.
  if (shown.size() > 6) return "******";
  return std::string(6 - shown.size(), ' ') + shown;
}

namespace {

// A fixed line built field by field.
class Fixed {
 public:
  explicit Fixed(std::string_view text) : line_(text) {}
  Fixed& text(std::string_view t) {
    line_ += t;
    return *this;
  }
  Fixed& integer(long long v, int width) {
    put_integer(line_, v, width);
    return *this;
  }
  Fixed& count(long long v, int width) {
    put_count(line_, v, width);
    return *this;
  }
  Fixed& real(double v, int width, int decimals) {
    put_fixed(line_, v, width, decimals);
    return *this;
  }
  Fixed& small_value(double v) {
    put_small_value(line_, v);
    return *this;
  }
  // Fixed with 2 decimals in 6 characters, or where that does not fit (1000
  // and more) the short exponent form of prior_degrees_text.
  Fixed& degrees_of_freedom(double v) {
    // Formatted apart from the line so that the first character tested is the field's own. 12.5
    // stays fixed as 12.50, but 1000.00 would need 7 characters and turns into 1.0E+3.
    std::string fixed;
    put_fixed(fixed, v, 6, 2);
    line_ += fixed.front() == '*' ? prior_degrees_text(v) : fixed;
    return *this;
  }
  // "0" and the digit for 1 to 9, or the number in `wide` characters from 10 on.
  Fixed& number(int n, int wide) {
    // n must be at least 1, since 0 would give the index -1. Below 10 the result has 2 characters
    // whatever `wide` says, so callers adjust the text around it to keep columns aligned.
    if (n < 10) return text("0").text(std::string(1, digit_chars[n - 1]));
    return integer(n, wide);
  }
  // A reference into this object: on a temporary chain it holds until the end of the full
  // expression, long enough for the file.line call that takes it.
  const std::string& str() const { return line_; }

 private:
  std::string line_;
};

const char* output_label(int flag) { return flag != 0 ? "Print output        " : "No output           "; }

const char* sorting_text(int criterion) {
  switch (criterion) {
    case 0: return "Sorting criterion: PROBE NUMBER";
    case 1: return "Sorting criterion: POSTERIOR PROBABILITY";
    default: return "Sorting criterion: RATIO";
  }
}

void two_blank_lines(OutputFile& file) {
  file.line(BLANK_LINE);
  file.line(BLANK_LINE);
}

void write_dates_and_files(OutputFile& file, const AnalysisState& s) {
  file.line(free_line("****************** DATE / TIME ******************"));
  file.line(free_line("Starting date:    " + s.date_start));
  file.line(free_line("Starting time:     " + s.time_start));
  file.line(free_line("End date:         " + s.date_end));
  file.line(free_line("End time:          " + s.time_end));
  file.line(Fixed(" CPU-time:        ").real(s.cpu_end - s.cpu_start, 10, 3).text(" sec.").str());
  two_blank_lines(file);

  file.line(free_line("****************** FILES USED *******************"));
  file.line(free_line("Parameters file:  " + s.parameter_file_name));
  file.line(free_line("Model file:       " + s.model_file_name));
  // From file 10 on the text loses its last blank because the number takes 3 characters instead of
  // 2, so the colon stays in the same column.
  for (int f = 1; f <= s.n_data_files; ++f)
    file.line(Fixed(f < 10 ? " Data file " : " Data file").number(f, 3).text(":     ").text(s.data_file_name[f]).str());
  two_blank_lines(file);

  file.line(free_line("********************* DATA **********************"));
  file.line(Fixed(" Number of probes:").integer(s.n_probes, 10).str());
  for (int f = 1; f <= s.n_data_files; ++f)
    file.line(Fixed(f < 10 ? " Data file " : " Data file")
                  .number(f, 3)
                  .text(":    ")
                  .count(s.arrays_in_file[f], 3)
                  .text(" arrays")
                  .str());
  two_blank_lines(file);
}

void write_prior(OutputFile& file, const AnalysisState& s, int e) {
  file.line(Fixed("      Normal prior --> Var. hyperpar.:")
                .real(s.prior_scale[e], 6, 2)
                .degrees_of_freedom(s.prior_df[e])
                .str());
}

void write_model(OutputFile& file, const AnalysisState& s) {
  file.line(free_line("********************* MODEL *********************"));
  file.line(Fixed(" Number of within-probe residual variances:").integer(s.n_residual_groups, 7).str());
  file.line(BLANK_LINE);
  file.line(Fixed(" Number of effects:").integer(s.n_effects, 7).str());
  file.line(Fixed("  Discrete effects:").integer(s.n_discrete, 7).str());
  for (int e = 1; e <= s.n_discrete; ++e) {
    file.line(Fixed("    Discrete effect ")
                  .number(e, 2)
                  .text("   ")
                  .integer(s.effect_levels[e], e < 10 ? 3 : 5)
                  .text(" levels  ")
                  .text(output_label(s.effect_output[e]))
                  .str());
    write_prior(file, s, e);
  }
  file.line(Fixed("  Continuous effects:").integer(s.n_continuous, 5).str());
  for (int e = s.n_discrete + 1; e <= s.n_effects; ++e) {
    // Mean and SD are indexed within the continuous effects, the output flag and the prior over
    // all effects: with 3 discrete effects, effect 4 has c = 1.
    const int c = e - s.n_discrete;
    // The 13 blanks stand in for the level count, so the label starts in the same column as for
    // discrete effects 1 to 9.
    file.line(Fixed("    Continuous effect ")
                  .number(e, 2)
                  .text(std::string(13, ' '))
                  .text(output_label(s.effect_output[e]))
                  .str());
    file.line(Fixed("      Mean:")
                  .real(s.cov_mean[c], 10, 3)
                  .text(std::string(10, ' '))
                  .text("SD:")
                  .real(s.cov_sd[c], 10, 3)
                  .str());
    // One flag decides for all continuous effects; a flat prior has no scale or degrees of freedom
    // to print.
    if (s.continuous_prior_normal)
      write_prior(file, s, e);
    else
      file.line("      Flat prior");
  }
  if (s.missing_mean_warning) {
    file.line(BLANK_LINE);
    file.line(free_line("WARNING! There is not any effect accounting for"));
    file.line(free_line("the probe-specific overall mean"));
  }
  two_blank_lines(file);
}

void write_chain_fdr_output(OutputFile& file, const AnalysisState& s) {
  file.line(free_line("**************** MCMC ITERATIONS ****************"));
  file.line(free_line("Burn-in iterations: ", s.burn_in));
  file.line(free_line("Sampling iterations:", s.n_sampling));
  two_blank_lines(file);

  file.line(free_line("********************** FDR **********************"));
  if (!s.fdr_applied) {
    file.line(free_line("Not applied"));
  } else {
    file.line(free_line("Benjamini and Hochberg's (1995) approach"));
    file.line(Fixed("   Alfa:                        ").real(s.fdr_alpha, 10, 6).str());
    file.line(Fixed("   A priori prob. of null diff.:").real(s.prior_null_prob, 10, 6).str());
  }
  two_blank_lines(file);

  file.line(free_line("********************* OUTPUT ********************"));
  // The state holds the complement of the bound reported: a threshold of 0.95 is shown as 0.05.
  file.line(Fixed(" Upper bound for posterior probability:").small_value(1.0 - s.prob_threshold).str());
  file.line(Fixed(" Lower bound for ratio                :").real(s.ratio_lower_bound, 10, 6).str());
  file.line(free_line(sorting_text(s.sort_criterion)));
  two_blank_lines(file);
  file.line(free_line("*************************************************"));
  file.line(BLANK_LINE);
  file.line(free_line("HAVE A NICE DAY!!!!!"));
}

}  // namespace

void write_summary_report(const AnalysisState& s) {
  OutputFile file(s.results, "SUMMARY.vlx");
  write_banner(file);
  file.line(BLANK_LINE);
  write_dates_and_files(file, s);
  write_model(file, s);
  write_chain_fdr_output(file, s);
  file.close();
}

}  // namespace velix
