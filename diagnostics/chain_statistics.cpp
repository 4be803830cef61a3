/*
 * Judges chains by their draws alone. summarise_chain takes one chain's moments, effective sample
 * size and Geweke z, while split_rhat cuts each chain in two, turns the halves into normal scores
 * of their pooled ranks and compares them through rhat_from_moments. That last step also serves
 * callers that hold only means and variances. Figures that cannot be formed come back as NaN or 0,
 * whereas chains of unequal length throw.
 */
#include "diagnostics/chain_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "diagnostics/autocorrelation.h"
#include "diagnostics/normal_quantile.h"

namespace velix {
namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

struct Moments {
  double mean = 0, variance = 0;
};

// Mean and sample variance (divisor n - 1; 0 for fewer than two draws).
Moments moments(std::span<const double> draws) {
  Moments m;
  if (draws.empty()) return m;
  const double n = static_cast<double>(draws.size());
  m.mean = std::accumulate(draws.begin(), draws.end(), 0.0) / n;
  double squares = 0;
  for (double x : draws) squares += (x - m.mean) * (x - m.mean);
  m.variance = draws.size() > 1 ? squares / (n - 1) : 0;
  return m;
}

// The variance of a segment's mean: its spectral density at zero over its
// length, which is its variance over its effective sample size.
double variance_of_mean(std::span<const double> segment, const Moments& m) {
  return m.variance / effective_sample_size(segment);
}

double geweke_z(std::span<const double> draws) {
  const std::size_t n = draws.size();
  // Ten draws are the fewest whose first tenth is not empty; they compare draw 1 with draws 6 to
  // 10.
  if (n < 10) return 0;
  const auto first = draws.first(n / 10);
  const auto last = draws.last(n / 2);
  const Moments a = moments(first), b = moments(last);
  const double spread = variance_of_mean(first, a) + variance_of_mean(last, b);
  if (!(spread > 0)) return 0;
  return (a.mean - b.mean) / std::sqrt(spread);
}

// Every draw replaced by the normal score of its rank among all draws (ties
// take their average rank): z = Phi^{-1}((r - 3/8) / (S + 1/4)).
std::vector<std::vector<double>> rank_normalised(const std::vector<std::vector<double>>& chains) {
  std::vector<std::pair<double, std::size_t>> pooled;
  // The index c * length + i holds a draw's chain and place in one number and is taken apart again
  // below, which needs chains of one length.
  for (std::size_t c = 0; c < chains.size(); ++c)
    for (std::size_t i = 0; i < chains[c].size(); ++i) pooled.emplace_back(chains[c][i], c * chains[c].size() + i);
  std::sort(pooled.begin(), pooled.end());
  const double total = static_cast<double>(pooled.size());
  std::vector<std::vector<double>> scores = chains;
  for (std::size_t start = 0; start < pooled.size();) {
    std::size_t end = start;
    while (end < pooled.size() && pooled[end].first == pooled[start].first) ++end;
    // Sorted places start to end - 1 have ranks start + 1 to end, so a tie at places 2 and 3 gets
    // (2 + 4 + 1) / 2 = 3.5.
    const double rank = (static_cast<double>(start + end) + 1) / 2;  // 1-based average
    // The offsets keep the argument strictly between 0 and 1, so that no score is infinite: the
    // lowest of 4 draws gives 0.625 / 4.25 = 0.147.
    const double score = normal_quantile((rank - 0.375) / (total + 0.25));
    for (std::size_t k = start; k < end; ++k) {
      const std::size_t index = pooled[k].second, length = chains[0].size();
      scores[index / length][index % length] = score;
    }
    start = end;
  }
  return scores;
}

double rhat_of(const std::vector<std::vector<double>>& chains) {
  std::vector<double> means, variances;
  for (const auto& chain : chains) {
    const Moments m = moments(chain);
    means.push_back(m.mean);
    variances.push_back(m.variance);
  }
  return rhat_from_moments(means, variances, static_cast<int>(chains[0].size()));
}

}  // namespace

ChainSummary summarise_chain(std::span<const double> draws) {
  const Moments m = moments(draws);
  ChainSummary s{};
  s.mean = m.mean;
  s.sd = std::sqrt(m.variance);
  s.ess = effective_sample_size(draws);
  // Only an empty chain has no effective draws, and its error is then NaN.
  s.mcse = s.ess > 0 ? s.sd / std::sqrt(s.ess) : not_a_number;
  s.geweke_z = geweke_z(draws);
  return s;
}

double split_rhat(std::span<const std::vector<double>> chains) {
  if (chains.empty() || chains[0].size() < 4) return not_a_number;
  const std::size_t length = chains[0].size();
  for (const auto& chain : chains)
    if (chain.size() != length) throw std::invalid_argument("split_rhat: chains of different lengths");
  // An odd length loses its middle draw: 5 draws give the halves 1-2 and 4-5.
  const std::size_t half = length / 2;
  std::vector<std::vector<double>> halves;
  for (const auto& chain : chains) {
    halves.emplace_back(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(half));
    halves.emplace_back(chain.end() - static_cast<std::ptrdiff_t>(half), chain.end());
  }
  std::vector<double> pooled;
  for (const auto& h : halves) pooled.insert(pooled.end(), h.begin(), h.end());
  const auto middle = pooled.begin() + static_cast<std::ptrdiff_t>(pooled.size() / 2);
  std::nth_element(pooled.begin(), middle, pooled.end());
  double median = *middle;
  // nth_element leaves the values before middle unsorted, so the largest of them is the other
  // middle value.
  if (pooled.size() % 2 == 0) median = (median + *std::max_element(pooled.begin(), middle)) / 2;
  // Distances from the median turn a difference in spread into one of location, which the ranks of
  // the plain draws would miss.
  std::vector<std::vector<double>> folded = halves;
  for (auto& h : folded)
    for (double& x : h) x = std::fabs(x - median);
  return std::max(rhat_of(rank_normalised(halves)), rhat_of(rank_normalised(folded)));
}

double rhat_from_moments(std::span<const double> means, std::span<const double> variances, int n) {
  const std::size_t chains = means.size();
  if (chains < 2 || variances.size() != chains || n < 2) return not_a_number;
  const double m = static_cast<double>(chains), draws = n;
  const double grand = std::accumulate(means.begin(), means.end(), 0.0) / m;
  double spread = 0;
  for (double mean : means) spread += (mean - grand) * (mean - grand);
  const double between_over_n = spread / (m - 1);
  const double within = std::accumulate(variances.begin(), variances.end(), 0.0) / m;
  if (!(within > 0)) return between_over_n > 0 ? std::numeric_limits<double>::infinity() : 1.0;
  // With n = 100, W = 1 and a variance of the means of 0.0301 this is sqrt(0.99 + 0.0301) = 1.01.
  return std::sqrt(((draws - 1) / draws * within + between_over_n) / within);
}

}  // namespace velix
