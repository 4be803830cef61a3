/*
 * Checks the chain diagnostics against answers known beforehand: closed forms for autoregressive
 * chains, directly computed sums and hand-worked moments. Deviates feeds ar1, which supplies the
 * random chains; short literal vectors cover the edges, where the answer is NaN, infinity, a fixed
 * value or an exception. The tolerances of the statistical tests belong to these seeds and
 * lengths, so a change to either, or to the order of draws, gives other chains and may need other
 * bounds.
 */
#include "diagnostics/chain_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "diagnostics/autocorrelation.h"
#include "diagnostics/normal_quantile.h"

namespace velix::testing {
namespace {

// Normal deviates by Box-Muller from one fixed stream, so every build draws
// the same chains.
class Deviates {
 public:
  explicit Deviates(unsigned long long seed) : engine_(seed) {}
  double next() {
    // The shift keeps the top 53 bits, as many as a double holds. The added half makes the
    // smallest u1 equal to 2^-54 and not 0, so its logarithm stays finite.
    const double u1 = (static_cast<double>(engine_() >> 11) + 0.5) * 0x1p-53;
    const double u2 = (static_cast<double>(engine_() >> 11) + 0.5) * 0x1p-53;
    // Each call spends two engine values and drops the sine partner, so no deviate is carried over
    // between calls.
    return std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  std::mt19937_64 engine_;
};

// x[t] = phi x[t-1] + e[t], started from its stationary law: its integrated
// autocorrelation time is (1 + phi) / (1 - phi).
std::vector<double> ar1(double phi, int n, unsigned long long seed, double shift = 0) {
  Deviates d(seed);
  std::vector<double> x(n);
  // The stationary standard deviation is 1 / sqrt(1 - phi^2), about 1.155 for phi 0.5, so phi must
  // lie strictly between -1 and 1.
  double value = d.next() / std::sqrt(1 - phi * phi);
  for (int t = 0; t < n; ++t) {
    value = phi * value + d.next();
    // The shift is added to the output only; fed back through value, it would build up towards
    // shift / (1 - phi).
    x[t] = value + shift;
  }
  return x;
}

TEST(NormalQuantile, KnownValuesAndTheEnds) {
  EXPECT_EQ(normal_quantile(0.5), 0.0);
  EXPECT_NEAR(normal_quantile(0.975), 1.959963984540054, 1e-14);
  EXPECT_NEAR(normal_quantile(0.3), -0.5244005127080407, 1e-14);
  EXPECT_NEAR(normal_quantile(0.001), -3.090232306167813, 1e-13);
  EXPECT_NEAR(normal_quantile(1e-10), -6.361340902404056, 1e-12);
  // Checked as a ratio, because an absolute tolerance would accept almost any result for a
  // probability this small.
  EXPECT_NEAR(0.5 * std::erfc(-normal_quantile(1e-300) / std::sqrt(2.0)) / 1e-300, 1.0, 1e-12);
  for (double p : {1e-6, 0.01, 0.2, 0.45, 0.6, 0.9, 0.999})
    EXPECT_NEAR(0.5 * std::erfc(-normal_quantile(p) / std::sqrt(2.0)), p, 1e-15 + 1e-13 * p) << p;
  EXPECT_EQ(normal_quantile(0.0), -INFINITY);
  EXPECT_EQ(normal_quantile(1.0), INFINITY);
}

TEST(Autocorrelation, MatchesTheDirectSumsAtEveryLag) {
  const std::vector<double> x = ar1(0.7, 37, 3);
  const std::vector<double> rho = autocorrelations(x);
  double mean = 0;
  for (double v : x) mean += v;
  mean /= x.size();
  double lag0 = 0;
  for (double v : x) lag0 += (v - mean) * (v - mean);
  for (std::size_t k = 0; k < x.size(); ++k) {
    double sum = 0;
    for (std::size_t t = 0; t + k < x.size(); ++t) sum += (x[t] - mean) * (x[t + k] - mean);
    // The sums are not divided by their number of terms, so the last lag, 36, is a single product
    // over lag0.
    EXPECT_NEAR(rho[k], sum / lag0, 1e-12) << k;
  }
}

TEST(ChainSummary, EffectiveSizeOfAutoregressiveChains) {
  const int n = 40000;
  struct Case {
    double phi, tolerance;
  };
  // The tolerance widens with phi because fewer independent values remain: 40000 draws are worth
  // about 2105 at phi 0.9 and 201 at 0.99.
  for (const Case c : {Case{0.0, 0.05}, Case{0.5, 0.08}, Case{0.9, 0.15}, Case{0.99, 0.35}}) {
    const ChainSummary s = summarise_chain(ar1(c.phi, n, 11));
    const double expected = n * (1 - c.phi) / (1 + c.phi);
    EXPECT_NEAR(s.ess / expected, 1.0, c.tolerance) << "phi " << c.phi;
    EXPECT_NEAR(s.sd, 1 / std::sqrt(1 - c.phi * c.phi), 0.1 / std::sqrt(1 - c.phi)) << "phi " << c.phi;
    EXPECT_DOUBLE_EQ(s.mcse, s.sd / std::sqrt(s.ess));
  }
  // An alternating chain is worth more than its length (19 n for phi -0.9),
  // but never counted above n log10 n.
  EXPECT_DOUBLE_EQ(summarise_chain(ar1(-0.9, n, 11)).ess, n * std::log10(n));
  // The expected factor, 1.3 / 0.7 or about 1.86, lies below log10(40000), about 4.6, so the cap
  // does not act here.
  EXPECT_NEAR(summarise_chain(ar1(-0.3, n, 11)).ess / (n * 1.3 / 0.7), 1.0, 0.06);
}

TEST(ChainSummary, GewekeZSeesAStartThatDiffersFromTheEnd) {
  int large = 0;
  for (unsigned long long seed = 1; seed <= 20; ++seed)
    large += std::fabs(summarise_chain(ar1(0.5, 5000, seed)).geweke_z) > 3;
  EXPECT_LE(large, 1);  // |z| > 3 about once in 370 for a stationary chain

  std::vector<double> drifting = ar1(0.5, 5000, 4);
  // Raises the first tenth of the chain by a ramp falling from 1.5 to 0; z is positive when the
  // start lies above the end.
  for (int t = 0; t < 500; ++t) drifting[t] += 1.5 * (500 - t) / 500.0;
  EXPECT_GT(summarise_chain(drifting).geweke_z, 3);
}

TEST(ChainSummary, ConstantAndTinyChains) {
  const std::vector<double> constant(50, 2.5);
  const ChainSummary s = summarise_chain(constant);
  EXPECT_EQ(s.mean, 2.5);
  EXPECT_EQ(s.sd, 0);
  // Without variance the autocorrelations would be 0 / 0; the summary must give the full length
  // and a z of 0, not NaN.
  EXPECT_EQ(s.ess, 50);
  EXPECT_EQ(s.mcse, 0);
  EXPECT_EQ(s.geweke_z, 0);
  const std::vector<double> three{1, 2, 4};
  const ChainSummary tiny = summarise_chain(three);
  EXPECT_LE(tiny.ess, 3);
  EXPECT_GE(tiny.ess, 1);
  EXPECT_EQ(tiny.geweke_z, 0);
}

TEST(SplitRhat, AgreeingChainsNearOneAndDisagreeingOnesLarge) {
  std::vector<std::vector<double>> iid, mixing, shifted, wider;
  for (unsigned long long c = 0; c < 4; ++c) {
    iid.push_back(ar1(0.0, 1000, 100 + c));
    mixing.push_back(ar1(0.5, 2000, 200 + c));
    shifted.push_back(ar1(0.0, 1000, 300 + c, c == 0 ? 1.0 : 0.0));
    std::vector<double> w = ar1(0.0, 1000, 400 + c);
    if (c == 0)
      for (double& x : w) x *= 3;
    wider.push_back(w);
  }
  EXPECT_LT(split_rhat(iid), 1.01);
  EXPECT_GT(split_rhat(iid), 0.99);
  EXPECT_LT(split_rhat(mixing), 1.01);
  EXPECT_GT(split_rhat(shifted), 1.1);
  // Equal means, one chain three times as wide: only the folded ranks see it.
  EXPECT_GT(split_rhat(wider), 1.05);

  // One chain whose halves differ: the split finds it.
  std::vector<std::vector<double>> one{ar1(0.0, 1000, 7)};
  for (int t = 500; t < 1000; ++t) one[0][t] += 1.0;
  EXPECT_GT(split_rhat(one), 1.1);
}

TEST(SplitRhat, DependsOnRanksOnly) {
  std::vector<std::vector<double>> chains, transformed;
  for (unsigned long long c = 0; c < 3; ++c) chains.push_back(ar1(0.3, 400, 500 + c, c * 0.2));
  for (const auto& chain : chains) {
    transformed.emplace_back();
    // exp(3x) is strictly increasing, so it stretches the distances but keeps the order of the
    // values.
    for (double x : chain) transformed.back().push_back(std::exp(3 * x));
  }
  EXPECT_NEAR(split_rhat(chains), split_rhat(transformed), 1e-12);
}

TEST(SplitRhat, ShortEmptyAndUnequalChains) {
  EXPECT_TRUE(std::isnan(split_rhat({})));
  // Half of a chain of three is a single value, which has no variance.
  const std::vector<std::vector<double>> short_chains{{1, 2, 3}, {1, 2, 3}};
  EXPECT_TRUE(std::isnan(split_rhat(short_chains)));
  const std::vector<std::vector<double>> unequal{{1, 2, 3, 4, 5}, {1, 2, 3, 4}};
  EXPECT_THROW(split_rhat(unequal), std::invalid_argument);
}

TEST(RhatFromMoments, HandWorkedValuesAndEdges) {
  // W = 2, B/n = var(1, 3) = 2, n = 10: sqrt((0.9 * 2 + 2) / 2).
  const std::vector<double> means{1, 3}, variances{1, 3};
  EXPECT_DOUBLE_EQ(rhat_from_moments(means, variances, 10), std::sqrt(1.9));
  const std::vector<double> same{5, 5, 5}, unit{1, 1, 1};
  // With B = 0 only the factor (n - 1) / n is left, so the result can lie just below 1.
  EXPECT_DOUBLE_EQ(rhat_from_moments(same, unit, 100), std::sqrt(0.99));
  const std::vector<double> zero{0, 0, 0}, apart{1, 2, 3};
  // With no variance within the chains, equal means count as agreement and different means as
  // infinite disagreement.
  EXPECT_EQ(rhat_from_moments(same, zero, 100), 1.0);
  EXPECT_EQ(rhat_from_moments(apart, zero, 100), INFINITY);
  const std::vector<double> one{1};
  EXPECT_TRUE(std::isnan(rhat_from_moments(one, one, 100)));
}

}  // namespace
}  // namespace velix::testing
