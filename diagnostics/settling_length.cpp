/*
 * Decides when a run may stop, first its burn-in and then its sampling. burn_in_ends records the
 * variance components and mean log residual variances and compares the last two rounds.
 * sampling_ends closes batches from the state's running sums and judges, at the end of a round,
 * the posterior means, then the lists by q, then the variance trace. Both must be called after
 * every iteration of their phase, since the counts of rows and batches rest on it, and both keep a
 * sentence telling why the phase ended.
 */
#include "diagnostics/settling_length.h"

#include <algorithm>
#include <cmath>

#include "core/standard_deviation.h"
#include "diagnostics/trace_check.h"

namespace velix {
namespace {

// Mean and variance of values[first + i * stride], i = 0..n-1.
std::pair<double, double> mean_and_variance(const std::vector<double>& values, std::size_t first, std::size_t stride,
                                            int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += values[first + static_cast<std::size_t>(i) * stride];
  const double mean = sum / n;
  double squares = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = values[first + static_cast<std::size_t>(i) * stride] - mean;
    squares += d * d;
  }
  return {mean, n > 1 ? squares / (n - 1) : 0.0};
}

}  // namespace

SettlingLength::SettlingLength(const AnalysisState& s, const std::vector<ResultColumn>& columns,
                               const VarianceTrace& trace, SettlingRule rule)
    : rule_(rule),
      trace_(trace),
      columns_(columns),
      n_components_(n_variance_components(s)),
      n_groups_(s.n_residual_groups) {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i].kind == ColumnKind::level_pair || columns[i].kind == ColumnKind::covariate)
      effect_columns_.push_back(static_cast<int>(i) + 1);
  // Without a contrast, the single levels: the probe mean's moves with the
  // array effects along a ridge, so it settles last and tells a user least.
  if (effect_columns_.empty())
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i].is_effect_column()) effect_columns_.push_back(static_cast<int>(i) + 1);
  watched_.reserve(static_cast<std::size_t>(std::max(s.burn_in, 0)) *
                   static_cast<std::size_t>(n_components_ + n_groups_));
  // The lists are judged only when conditional_tails is set; otherwise list_columns_ stays empty
  // and lists_settled holds at once.
  if (s.conditional_tails)
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i].kind == ColumnKind::level_pair || columns[i].kind == ColumnKind::covariate)
        list_columns_.push_back(static_cast<int>(i) + 1);
  const int n_list_columns = static_cast<int>(list_columns_.size());
  tail_start_.resize(s.n_probes, n_list_columns);
  tail_mean_sum_.resize(s.n_probes, n_list_columns);
  tail_mean_sum_sq_.resize(s.n_probes, n_list_columns);
  probs_.reserve(static_cast<std::size_t>(s.n_probes));
  // The tables' list: q at most the FDR level, with the run's a priori null share.
  if (s.fdr_applied) {
    q_level_ = s.fdr_alpha;
    null_share_ = s.prior_null_prob;
  }
  const int n_effect_columns = static_cast<int>(effect_columns_.size());
  batch_start_.resize(s.n_probes, n_effect_columns);
  batch_mean_sum_.resize(s.n_probes, n_effect_columns);
  batch_mean_sum_sq_.resize(s.n_probes, n_effect_columns);
  // Both reasons start as the cap's and are replaced only when a judgement ends the phase.
  burn_in_reason_ = "the burn-in ran to its cap of " + std::to_string(s.burn_in) + " iterations";
  sampling_reason_ = "the sampling ran to its cap of " + std::to_string(s.n_sampling) + " iterations";
}

std::string SettlingLength::sampling_reason() const {
  // unsettled_ is empty before the first judgement and after a passed one, and the reason then
  // stands alone.
  return unsettled_.empty() ? sampling_reason_ : sampling_reason_ + ", where at its last judgement " + unsettled_;
}

void SettlingLength::watch_burn_in(const AnalysisState& s) {
  for (int k = 1; k <= n_components_; ++k) watched_.push_back(s.effect_variance[k]);
  for (int g = 1; g <= n_groups_; ++g) {
    const double* variance = s.residual_variance.column(g);
    // The mean of the logs follows the typical probe, which a few very large variances would hide
    // in a plain mean.
    double log_sum = 0.0;
    for (int p = 0; p < s.n_probes; ++p) log_sum += std::log(variance[p]);
    watched_.push_back(log_sum / s.n_probes);
  }
}

bool SettlingLength::burn_in_settled() const {
  const std::size_t width = static_cast<std::size_t>(n_components_ + n_groups_);
  const std::size_t round = static_cast<std::size_t>(rule_.burn_in_round);
  // With a round of 100 and 400 rows, rows 300-399 are compared with 200-299. Fewer than two
  // rounds would wrap the unsigned difference, which burn_in_ends rules out.
  const std::size_t last = watched_.size() / width - round, before = last - round;
  for (std::size_t q = 0; q < width; ++q) {
    const auto [m1, v1] = mean_and_variance(watched_, before * width + q, width, rule_.burn_in_round);
    const auto [m2, v2] = mean_and_variance(watched_, last * width + q, width, rule_.burn_in_round);
    const double change = std::abs(m2 - m1);
    // A change fails only if it is above both 5% of the newer mean and two pooled SDs. From 1.0 to
    // 1.2 with variances of 0.04 it is above 0.06 but not above 0.4, so it passes; a mean log near
    // 0 rests on the second limit.
    if (change > 0.05 * std::abs(m2) && change > 2.0 * std::sqrt(0.5 * (v1 + v2))) return false;
  }
  return true;
}

bool SettlingLength::burn_in_ends(const AnalysisState& s, int iteration) {
  // Recorded before any return, so that no iteration is left out of the rows.
  watch_burn_in(s);
  if (iteration < std::max(rule_.min_burn_in, 2 * rule_.burn_in_round) || iteration % rule_.burn_in_round != 0)
    return false;
  if (!burn_in_settled()) return false;
  burn_in_reason_ = "the variance components and residual variances had settled after " + std::to_string(iteration) +
                    " burn-in iterations";
  return true;
}

void SettlingLength::close_batch(const AnalysisState& s) {
  for (std::size_t j = 0; j < effect_columns_.size(); ++j)
    add_batch_means(s.col_sum.column(effect_columns_[j]), static_cast<int>(j) + 1, batch_start_, batch_mean_sum_,
                    batch_mean_sum_sq_, s.n_probes);
  for (std::size_t j = 0; j < list_columns_.size(); ++j)
    add_batch_means(s.tail_below_sum.column(list_columns_[j]), static_cast<int>(j) + 1, tail_start_, tail_mean_sum_,
                    tail_mean_sum_sq_, s.n_probes);
  ++batches_;
}

void SettlingLength::add_batch_means(const double* sums, int column, ProbeTable& starts, ProbeTable& mean_sums,
                                     ProbeTable& mean_squares, int n_probes) const {
  double* start = starts.column(column);
  double* means = mean_sums.column(column);
  double* squares = mean_squares.column(column);
  for (int p = 0; p < n_probes; ++p) {
    // The sums are running totals, so a batch's share is what they gained since start: 30 and then
    // 50 over a batch of 10 give a mean of 2. They must not be reset or pooled between batches.
    const double mean = (sums[p] - start[p]) / rule_.batch;
    means[p] += mean;
    squares[p] += mean * mean;
    start[p] = sums[p];
  }
}

bool SettlingLength::list_settled(const AnalysisState& s, int j, int sampled) {
  const double n = sampled, b = batches_;
  const double* below = s.tail_below_sum.column(list_columns_[static_cast<std::size_t>(j - 1)]);
  const double* above = s.tail_above_sum.column(list_columns_[static_cast<std::size_t>(j - 1)]);
  probs_.clear();
  // The smaller of the two tail probabilities. Sorting loses the probe order, so the loop over
  // probes below works it out anew.
  for (int p = 0; p < s.n_probes; ++p) probs_.push_back(std::min(below[p], above[p]) / n);
  std::sort(probs_.begin(), probs_.end());
  // Benjamini and Hochberg's threshold: the largest prob of rank k within
  // level k / (probes x null share), or the first rank's bound where none is.
  const double probes = static_cast<double>(s.n_probes);
  // Kept where no rank passes: every prob is then above this bound and listed is 0. With a level
  // of 0.05, 1000 probes and a null share of 1 it is 0.00005.
  double threshold = q_level_ / (probes * null_share_);
  // From the largest prob down, so the first that passes sets the threshold even if smaller ones
  // fail their own bounds.
  for (std::size_t k = probs_.size(); k-- > 0;)
    if (probs_[k] <= q_level_ * static_cast<double>(k + 1) / (probes * null_share_)) {
      threshold = probs_[k];
      break;
    }
  const double* means = tail_mean_sum_.column(j);
  const double* squares = tail_mean_sum_sq_.column(j);
  int unsettled = 0, listed = 0;
  double turned = 0.0;  // the probes another chain is expected to put on the other side
  for (double prob : probs_) listed += prob <= threshold;
  for (int p = 0; p < s.n_probes; ++p) {
    const double prob = std::min(below[p], above[p]) / n;
    // Variance of the batch means from their sums; rounding can make it negative, hence the max.
    // It divides by b - 1, so sampling_ends asks for two batches first.
    const double spread = std::max(0.0, (squares[p] - means[p] * means[p] / b) / (b - 1.0));
    const double error = std::sqrt(spread / b);
    // A selection that two Monte Carlo errors can turn: the prob within them of the threshold.
    if (prob > 0.0 && std::abs(prob - threshold) <= 2.0 * error) ++unsettled;
    // Normal chance that another estimate falls on the other side: 0.5 at the threshold, 0.16 one
    // error away. It serves the message only.
    if (error > 0.0) turned += 0.5 * std::erfc(std::abs(prob - threshold) / (error * std::sqrt(2.0)));
  }
  // The probe whose prob is the threshold counts as unsettled whatever its error, unless that prob
  // is 0, so a fixed allowance stands beside the share of the list.
  if (unsettled <= rule_.unsettled_in_list + rule_.share_unsettled_in_list * listed) return true;
  unsettled_ = "the list by q of " + contrast_name(s, list_columns_[static_cast<std::size_t>(j - 1)]) +
               " had not settled: about " + std::to_string(std::lround(turned)) + " of its " + std::to_string(listed) +
               " listed probes lie so near its threshold that another run could list them otherwise";
  return false;
}

bool SettlingLength::lists_settled(const AnalysisState& s, int sampled) {
  for (int j = 1; j <= static_cast<int>(list_columns_.size()); ++j)
    if (!list_settled(s, j, sampled)) return false;
  return true;
}

bool SettlingLength::means_settled(const AnalysisState& s, int sampled) {
  const double b = batches_, n = sampled;
  long unsettled = 0, watched = 0;
  for (std::size_t j = 0; j < effect_columns_.size(); ++j) {
    const int column = static_cast<int>(j) + 1;
    for (int p = 1; p <= s.n_probes; ++p) {
      const double sum = s.col_sum.at(p, effect_columns_[j]), sum_sq = s.col_sum_sq.at(p, effect_columns_[j]);
      // Sample variance from the sums: draws 1, 2 and 3 give (3 * 14 - 36) / (3 * 2) = 1.
      const double sd = standard_deviation((n * sum_sq - sum * sum) / (n * (n - 1.0)));
      // A column that does not vary for this probe has no scale to judge by and is left out of
      // watched too.
      if (!(sd > 0.0)) continue;
      const double mean_sum = batch_mean_sum_.at(p, column);
      const double spread = std::max(0.0, (batch_mean_sum_sq_.at(p, column) - mean_sum * mean_sum / b) / (b - 1.0));
      // Error of the mean in posterior SDs: 25 batches with variance 0.01 and an SD of 0.4 give
      // 0.02 / 0.4 = 0.05.
      const double error = std::sqrt(spread / b) / sd;
      unsettled += error > rule_.mean_error;
      ++watched;
      // One probe above twice the limit fails the whole judgement; smaller excesses are counted
      // and allowed up to a share.
      if (error > 2.0 * rule_.mean_error) {
        const std::vector<std::string>& ids = s.names.design.probe_ids;
        const std::string probe =
            ids.size() >= static_cast<std::size_t>(p) ? ids[static_cast<std::size_t>(p - 1)] : std::to_string(p);
        unsettled_ = "the posterior mean of " + contrast_name(s, effect_columns_[j]) + " for probe " + probe +
                     " had a Monte Carlo error of " + std::to_string(std::lround(100.0 * error)) +
                     "% of its posterior SD";
        return false;
      }
    }
  }
  if (unsettled <= rule_.share_unsettled * static_cast<double>(watched)) return true;
  unsettled_ = "the posterior means of " + std::to_string(unsettled) + " of " + std::to_string(watched) +
               " probes and contrasts had a Monte Carlo error above 10% of their posterior SD";
  return false;
}

std::string SettlingLength::contrast_name(const AnalysisState& s, int column) const {
  const ResultColumn& c = columns_[static_cast<std::size_t>(column - 1)];
  if (c.kind == ColumnKind::level_pair)
    return "the contrast " + s.names.effect(c.effect) + " " + s.names.level(c.effect, c.first) + " vs " +
           s.names.level(c.effect, c.second);
  if (c.kind == ColumnKind::covariate) return "the covariate " + s.names.effect(c.effect);
  return "effect " + s.names.effect(c.effect) + " level " + s.names.level(c.effect, c.first);
}

bool SettlingLength::sampling_ends(const AnalysisState& s, int sampled) {
  // Comes before the judgement, so that a batch ending at this iteration counts in it.
  if (sampled % rule_.batch == 0) close_batch(s);
  if (sampled < rule_.min_sampling || sampled % rule_.sampling_round != 0 || batches_ < 2) return false;
  // The first failure leaves its sentence in unsettled_ and skips the rest, so the order decides
  // which reason is told.
  if (!means_settled(s, sampled) || !lists_settled(s, sampled)) return false;
  if (!trace_settled(s, {.effects = trace_.effects(), .values = trace_.sampling_draws()})) {
    unsettled_ = "the variance trace's checks found something to warn of (the warnings on VARIANCES.vlx)";
    return false;
  }
  // Drops the sentence of an earlier failed judgement, which sampling_reason would otherwise
  // append.
  unsettled_.clear();
  sampling_reason_ =
      "after " + std::to_string(sampled) +
      " sampling iterations the Monte Carlo error of every contrast's posterior mean was small against its "
      "posterior SD" +
      std::string(list_columns_.empty() ? "" : ", every table's list by q had settled") +
      " and the variance trace passed its checks";
  return true;
}

}  // namespace velix
