/*
 * Writes a ranked list of probes for each effect column of the results. write_contrast_files runs
 * one ContrastWriter over the columns; for each it summarises every probe, finds the FDR threshold
 * if asked, keeps and sorts the listed probes, and prints the file. contrast_decision holds the
 * rule for listing and ranking a probe, apart from the writing, so that other code can apply the
 * same rule. The FDR threshold is only reported: it does not decide which probes are listed. The
 * writer's tables are refilled for each column, so compute must run before the other steps.
 */
#include "report/contrast_files.h"

#include <algorithm>
#include <cmath>

#include "core/output_fields.h"
#include "core/output_file.h"
#include "core/posterior_summary.h"
#include "core/two_digits.h"
#include "report/normal_cdf.h"
#include "report/overall_files.h"

namespace velix {
namespace {

struct RankedProbe {
  int probe;
  double mean, prob, key;
  bool listed;
};

std::string labelled(const char* text, const std::string& field) { return std::string(text) + field; }

std::string small_value_field(double v) {
  std::string field;
  put_small_value(field, v);
  return field;
}

std::string fixed_field(double v) {
  std::string field;
  put_fixed(field, v, 10, 6);
  return field;
}

std::string integer_field(long long v) {
  std::string field;
  put_integer(field, v, 10);
  return field;
}

const char* sorting_line(int criterion) {
  switch (criterion) {
    case 1: return " Probes sorted by posterior probability above (negative mean) or below 0 (positive mean)";
    case 2: return " Probes sorted by ratio (note that ratio = 2 = 0.5)";
    default: return " Probes sorted by probe number";
  }
}

// Tables reused for every contrast, so that the stage allocates once.
class ContrastWriter {
 public:
  // Reserves room for every probe at once; clear() keeps that room, so later contrasts do not
  // allocate it again.
  explicit ContrastWriter(const AnalysisState& s) : s_(s) {
    candidates_.reserve(static_cast<std::size_t>(s.n_probes));
    rows_.reserve(static_cast<std::size_t>(s.n_probes));
    probabilities_.reserve(static_cast<std::size_t>(s.n_probes));
  }

  void write(const ResultColumn& column, int m) {
    compute(m);
    // Stays at zero and is not printed when the FDR is off.
    FdrResult fdr{0.0, 0};
    if (s_.fdr_applied) {
      // benjamini_hochberg needs ascending values. compute() has left out NaN, which would break
      // the ordering that std::sort relies on.
      std::sort(probabilities_.begin(), probabilities_.end());
      fdr = benjamini_hochberg(probabilities_, s_.n_probes, s_.fdr_alpha, s_.prior_null_prob);
    }
    select_and_rank();

    OutputFile file(s_.results, contrast_file_name(column));
    write_banner(file);
    file.line(sorting_line(s_.sort_criterion));
    // The state holds the bound as a complement, so a threshold of 0.95 is shown as 0.05.
    file.line(labelled("   Upper bound for posterior probability:   ", small_value_field(1.0 - s_.prob_threshold)));
    file.line(labelled("   Lower bound for ratio:                   ", fixed_field(s_.ratio_lower_bound)));
    file.line(
        labelled("   Number of selected probes:               ", integer_field(static_cast<long long>(rows_.size()))));
    file.line(BLANK_LINE);
    if (s_.fdr_applied) {
      file.line(" FALSE DISCOVERY RATE by Benjamini & Hochberg (1995)");
      file.line(labelled("   Alfa:                                    ", fixed_field(s_.fdr_alpha)));
      file.line(labelled("   A priori probability of null differences:", fixed_field(s_.prior_null_prob)));
      file.line(labelled("   FDR threshold for posterior probability: ", small_value_field(fdr.threshold)));
      file.line(labelled("   Number of selected probes under FDR:     ", integer_field(fdr.count)));
      file.line(BLANK_LINE);
    }
    file.line("          PROBE     POST. MEAN    POST. PROB.          RATIO");
    for (const RankedProbe& row : rows_) {
      line_.clear();
      put_integer(line_, row.probe, 15);
      put_fixed(line_, row.mean, 15, 5);
      put_probability(line_, row.prob);
      put_fixed(line_, column_ratio(s_, column, row.mean), 15, 5);
      file.line(line_);
    }
    file.close();
  }

 private:
  // Every probe's mean, probability, listing and ranking key for column m.
  void compute(int m) {
    candidates_.clear();
    probabilities_.clear();
    // Returns after the tables are cleared, so a run without draws writes files with no probes and
    // not those of the contrast before.
    if (s_.n_sampling <= 0) return;  // the dry run has no posterior
    const double n = s_.draws_summarised();
    // Probes count from 1 here, as do the columns m of the sums.
    for (int p = 1; p <= s_.n_probes; ++p) {
      const PosteriorSummary post = summarise(s_.col_sum.at(p, m), s_.col_sum_sq.at(p, m), n);
      const ContrastDecision decision = contrast_decision(s_, p, post);
      // The order follows the fields of RankedProbe, which differs from that of ContrastDecision:
      // here the key comes before the listed flag.
      candidates_.push_back({p, post.mean, decision.prob, decision.rank_key, decision.listed});
      // Overflowed sums have no probability to rank.
      if (s_.fdr_applied && !std::isnan(decision.prob)) probabilities_.push_back(decision.prob);
    }
  }

  void select_and_rank() {
    rows_.clear();
    for (const RankedProbe& c : candidates_)
      if (c.listed) rows_.push_back(c);
    // Stable, so equal keys keep the ascending probe order of candidates_. No NaN key gets this
    // far, because a NaN probability or ratio fails the comparisons that list a probe.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const RankedProbe& x, const RankedProbe& y) { return x.key > y.key; });
  }

  const AnalysisState& s_;
  std::vector<RankedProbe> candidates_;
  std::vector<RankedProbe> rows_;
  std::vector<double> probabilities_;
  std::string line_;
};

}  // namespace

ContrastDecision contrast_decision(const AnalysisState& s, int probe, const PosteriorSummary& post) {
  const double prob = posterior_probability(post.mean, post.sd);
  // The absolute value treats both directions alike: means of 1 and -1 both give a ratio of 2, so
  // a halving passes the same bound as a doubling.
  const double ratio = std::pow(2.0, std::fabs(post.mean));
  // The complements are compared, so a probability equal to the bound passes.
  const bool listed = 1.0 - prob >= s.prob_threshold && ratio >= s.ratio_lower_bound;
  switch (s.sort_criterion) {
    case 1: return {prob, listed, 1.0 - prob};
    case 2: return {prob, listed, ratio};
    // Negated because larger keys come first: probe 1 with key -1 goes before probe 2 with key -2.
    default: return {prob, listed, -static_cast<double>(probe)};
  }
}

std::string contrast_file_name(const ResultColumn& column) {
  std::string name = column.kind == ColumnKind::covariate ? "C_EFFECT" : "D_EFFECT";
  name.append(two_digits(column.effect));
  if (column.kind == ColumnKind::level_pair)
    name.append("_").append(two_digits(column.first)).append("vs").append(two_digits(column.second));
  return name.append(".vlx");
}

FdrResult benjamini_hochberg(const std::vector<double>& sorted, int n_probes, double alpha, double prior_null) {
  const double n = n_probes;
  // Dividing by the prior probability of no difference loosens the rule: 0.5 doubles every
  // threshold. The value must not be 0.
  const double level = alpha / prior_null;
  FdrResult result{(1.0 / n) * level, 0};
  // Does not stop at the first failure, since a later rank may still pass. For 4 probes, alpha
  // 0.05 and prior 1 the thresholds are 0.0125, 0.025, 0.0375 and 0.05; the values 0.02, 0.024,
  // 0.03 and 0.2 fail at rank 1 but pass at 2 and 3, so the result is 0.0375 with count 3.
  for (std::size_t k = 1; k <= sorted.size(); ++k) {
    const double t = (static_cast<double>(k) / n) * level;
    if (sorted[k - 1] <= t) result = {t, static_cast<int>(k)};
  }
  return result;
}

void write_contrast_files(const AnalysisState& s, const std::vector<ResultColumn>& columns) {
  ContrastWriter writer(s);
  // Columns that are not effects are skipped but still counted, because i + 1 must match the
  // column's place in the sums.
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i].is_effect_column()) writer.write(columns[i], static_cast<int>(i) + 1);
}

}  // namespace velix
