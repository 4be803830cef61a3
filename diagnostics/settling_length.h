// The length of velix run's chain: its burn-in and its sampling end once
// what the results report has settled.
#pragma once

#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "core/result_columns.h"
#include "sampler/chain_length.h"
#include "sampler/posterior.h"

namespace velix {

// What SettlingLength asks of a chain before it ends.
struct SettlingRule {
  int min_burn_in = 100;
  int burn_in_round = 50;  // the burn-in is judged on rounds of this many iterations
  int min_sampling = 500;
  int sampling_round = 250;  // the sampling is judged after every this many iterations
  int batch = 25;            // iterations of one batch of the batch means
  // A posterior mean has settled when its Monte Carlo standard error is at
  // most this share of its posterior SD (an effective sample size of 100) ...
  double mean_error = 0.1;
  // ... for all but this share of the probes and columns, and at most
  // twice that share of its SD for every one.
  double share_unsettled = 0.01;
  // Where the chain keeps the conditional tails (velix run's prob): at most
  // this many probes of a table, and this share of those it lists, whose
  // selection two Monte Carlo errors of their prob could turn (their prob
  // that near the table's Benjamini-Hochberg threshold).
  int unsettled_in_list = 3;
  double share_unsettled_in_list = 0.05;
};

// Ends the burn-in once the variance components and each residual group's
// mean log residual variance no longer move from one round to the next (the
// change of their round means within 5% or within twice their spread in the
// two rounds), and the sampling once the Monte Carlo error of every effect
// column's posterior mean, from batch means, is small against its posterior
// SD, every table's list by q has settled (SettlingRule::unsettled_in_list),
// and the checks of the variance trace (diagnostics/trace_check.h) find
// nothing to warn of. Deterministic: it reads only the chain's own values and sums, which are
// the same on any number of threads.
class SettlingLength final : public ChainLength {
 public:
  // `trace` is the chain's own, whose sampling draws the convergence checks read.
  SettlingLength(const AnalysisState& state, const std::vector<ResultColumn>& columns, const VarianceTrace& trace,
                 SettlingRule rule = {});
  bool burn_in_ends(const AnalysisState& state, int iteration) override;
  bool sampling_ends(const AnalysisState& state, int sampled) override;

  // Why the burn-in and the sampling ended where they did, in a user's words.
  const std::string& burn_in_reason() const { return burn_in_reason_; }
  std::string sampling_reason() const;
  // What had not settled at the last judgement of a sampling that ran to its
  // cap, in a user's words; empty where the sampling ended once settled.
  const std::string& unsettled() const { return unsettled_; }

 private:
  void watch_burn_in(const AnalysisState& state);
  bool burn_in_settled() const;
  void close_batch(const AnalysisState& state);
  // The batch just ended of the running sums `sums` of one column: its mean
  // added to the column's sum and sum of squares of batch means.
  void add_batch_means(const double* sums, int column, ProbeTable& starts, ProbeTable& mean_sums,
                       ProbeTable& mean_squares, int n_probes) const;
  bool means_settled(const AnalysisState& state, int sampled);
  bool lists_settled(const AnalysisState& state, int sampled);
  bool list_settled(const AnalysisState& state, int column, int sampled);
  // "the contrast EFFECT A vs B" or "the covariate NAME" of an effect column.
  std::string contrast_name(const AnalysisState& state, int column) const;

  SettlingRule rule_;
  const VarianceTrace& trace_;
  std::vector<ResultColumn> columns_;
  std::vector<int> effect_columns_;  // the contrasts' result columns (or the effects'), 1-based
  int n_components_ = 0, n_groups_ = 0;
  // Burn-in: the watched values of every iteration of the last two rounds.
  std::vector<double> watched_;  // iteration-major, n_components_ + n_groups_ each
  // Sampling: per probe and effect column, the sums at the last batch's end,
  // and the sum and sum of squares of the batch means.
  ProbeTable batch_start_, batch_mean_sum_, batch_mean_sum_sq_;
  // The same for the tail below 0 of every column that has a table (level
  // pairs and covariates), where the chain keeps the tails.
  std::vector<int> list_columns_;
  ProbeTable tail_start_, tail_mean_sum_, tail_mean_sum_sq_;
  std::vector<double> probs_;  // one table's probs, sorted
  double q_level_ = 0.05, null_share_ = 1.0;
  int batches_ = 0;
  std::string burn_in_reason_, sampling_reason_;
  std::string unsettled_;  // what held the sampling at its last judgement
};

}  // namespace velix
