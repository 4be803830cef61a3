#include "sampler/variates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "sampler/uniform_source.h"
#include "tests/scripted_uniforms.h"

namespace velix::testing {
namespace {

constexpr std::size_t kDraws = 400000;

// Regularised upper incomplete gamma function Q(s, x) = P(chi-square with
// 2s df > 2x): the series of P below s + 1, Lentz's continued fraction of Q
// above, each to double precision.
double upper_gamma_q(double s, double x) {
  if (x <= 0.0) return 1.0;
  const double log_front = s * std::log(x) - x - std::lgamma(s);
  if (x < s + 1.0) {
    double term = 1.0 / s, sum = term;
    for (double n = 1.0; std::abs(term) > 1e-17 * std::abs(sum); ++n) sum += term *= x / (s + n);
    return 1.0 - sum * std::exp(log_front);
  }
  const double tiny = 1e-300;
  double b = x + 1.0 - s, c = 1.0 / tiny, d = 1.0 / b, h = d;
  for (double n = 1.0; n < 1000.0; ++n) {
    const double an = -n * (n - s);
    b += 2.0;
    d = an * d + b;
    d = std::abs(d) < tiny ? 1.0 / tiny : 1.0 / d;
    c = b + an / c;
    if (std::abs(c) < tiny) c = tiny;
    const double step = d * c;
    h *= step;
    if (std::abs(step - 1.0) < 1e-16) break;
  }
  return std::exp(log_front) * h;
}

// The largest distance between the empirical distribution of the draws and cdf.
template <class Cdf>
double kolmogorov_distance(std::vector<double> draws, Cdf cdf) {
  std::sort(draws.begin(), draws.end());
  const double n = static_cast<double>(draws.size());
  double distance = 0.0;
  for (std::size_t i = 0; i < draws.size(); ++i) {
    const double f = cdf(draws[i]);
    distance = std::max({distance, (static_cast<double>(i) + 1.0) / n - f, f - static_cast<double>(i) / n});
  }
  return distance;
}

// The Dvoretzky-Kiefer-Wolfowitz bound: an exact sampler exceeds it with
// probability below 1e-6.
double dkw_bound(std::size_t n) { return std::sqrt(std::log(2.0 / 1e-6) / (2.0 * static_cast<double>(n))); }

TEST(Uniforms, FirstValuesOfTheStreamArePinned) {
  MersenneUniforms uniforms;
  EXPECT_EQ(uniforms.next(), 0.78682095486780190);
  EXPECT_EQ(uniforms.next(), 0.25048034068802860);
  EXPECT_EQ(uniforms.next(), 0.71067122897865553);
}

TEST(Uniforms, NeverZeroOrOne) {
  EXPECT_EQ(uniform_from_bits(0), 0x1p-53);
  EXPECT_LT(uniform_from_bits(~0ull), 1.0);
  EXPECT_EQ(uniform_from_bits(~0ull), 1.0 - 0x1p-53);
}

TEST(Xnor, ValuesOfTheApproximation) {
  EXPECT_EQ(normal_from_uniform(0.5), 0.0);
  EXPECT_NEAR(normal_from_uniform(0.025), -1.96039, 5e-6);
  EXPECT_NEAR(normal_from_uniform(0.975), 1.96039, 5e-6);
  EXPECT_NEAR(normal_from_uniform(1e-10), -6.3609, 5e-5);
  // Just below one half the approximation is not exactly 0: about +8e-8.
  EXPECT_NEAR(normal_from_uniform(std::nextafter(0.5, 0.0)), 8e-8, 2e-8);
}

TEST(Xnor, FollowsTheStandardNormal) {
  MersenneUniforms uniforms;
  uniforms.engine().seed(101);
  std::vector<double> draws(kDraws);
  for (double& x : draws) x = XNOR(uniforms);
  const auto normal_cdf = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
  // The approximation moves a quantile by at most 4.5e-4, a probability by
  // at most that times the normal density's top, 0.4.
  EXPECT_LT(kolmogorov_distance(draws, normal_cdf), dkw_bound(kDraws) + 4.5e-4 * 0.4);
  // The tails, where a distance over the whole line says little: beyond
  // 3 sd on each side, 0.00135 of the draws (binomial sd 3.7e-5).
  const auto beyond = [&](auto outside) { return std::count_if(draws.begin(), draws.end(), outside) / double(kDraws); };
  EXPECT_NEAR(beyond([](double x) { return x < -3.0; }), normal_cdf(-3.0), 2.5e-4);
  EXPECT_NEAR(beyond([](double x) { return x > 3.0; }), normal_cdf(-3.0), 2.5e-4);
}

TEST(Xnor, ConsumesOneUniform) {
  ScriptedUniforms source({0.975, 0.3});
  EXPECT_NEAR(XNOR(source), 1.96039, 5e-6);
  EXPECT_EQ(source.used(), 1u);
}

TEST(Chin, UniformsPerCandidateAndTheWindow) {
  // Scale 1, df 1: the window is (1 - 14, 1 + 14). A candidate below zero
  // costs one uniform; a rejected positive one two; the accepted one two.
  const double u_negative = 0.1;  // x = -13 + 28 * 0.1 < 0
  const double u_at_scale = 0.5;  // x = 1
  const double mode = 1.0 / 3.0;
  const double r = std::exp(chin_log_density(1.0, 1.0, 1.0) - chin_log_density(1.0, 1.0, mode));
  ScriptedUniforms source({u_negative, u_at_scale, std::nextafter(r, 1.0), u_at_scale, r / 2, 0.9});
  EXPECT_EQ(CHIN(source, 1.0, 1.0), 1.0);
  EXPECT_EQ(source.used(), 5u);

  ScriptedUniforms top({1.0 - 0x1p-53, 1e-300});
  const double w = 14.0 * 2.0 / std::sqrt(4.0);
  EXPECT_EQ(CHIN(top, 2.0, 4.0), 2.0 - w + 2.0 * w * (1.0 - 0x1p-53));  // never beyond scale + w
  EXPECT_LT(CHIN(top = ScriptedUniforms({1.0 - 0x1p-53, 1e-300}), 2.0, 4.0), 2.0 + w);
}

TEST(Chin, LargeDegreesOfFreedomStayNearTheScale) {
  MersenneUniforms uniforms;
  double sum = 0.0;
  for (int i = 0; i < 2000; ++i) sum += CHIN(uniforms, 1.0, 10000.0);
  EXPECT_NEAR(sum / 2000, 1.0, 0.002);  // mean df/(df-2) times the scale, sd 0.014 / sqrt(2000)
}

// The scaled inverse chi-square with scale a and df b, cut to CHIN's window
// (a - w, a + w), w = 14 a / sqrt(b), and renormalised. At df 1 the window
// cuts off a fifth of the distribution, at df 4 a fortieth.
struct ChinCase {
  double scale;
  double df;
};

void PrintTo(const ChinCase& c, std::ostream* os) { *os << "scale " << c.scale << ", df " << c.df; }

class ChinDistribution : public ::testing::TestWithParam<ChinCase> {};

TEST_P(ChinDistribution, IsTheScaledInverseChiSquareCutToTheWindow) {
  const double a = GetParam().scale, b = GetParam().df;
  const auto untruncated = [a, b](double x) { return x > 0.0 ? upper_gamma_q(b / 2.0, a * b / (2.0 * x)) : 0.0; };
  const double w = 14.0 * a / std::sqrt(b);
  const double low = untruncated(a - w), high = untruncated(a + w);
  const auto cdf = [&](double x) { return (untruncated(x) - low) / (high - low); };
  MersenneUniforms uniforms;
  uniforms.engine().seed(static_cast<std::uint64_t>(1000 * b + a));
  std::vector<double> draws(kDraws / 4);
  for (double& x : draws) x = CHIN(uniforms, a, b);
  EXPECT_LT(kolmogorov_distance(draws, cdf), dkw_bound(draws.size()));
  if (1.0 - high > 3.0 * dkw_bound(draws.size())) {  // the cut shows: the uncut law is far off
    EXPECT_GT(kolmogorov_distance(draws, untruncated), 2.0 * dkw_bound(draws.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(ScalesAndDf, ChinDistribution,
                         ::testing::Values(ChinCase{1.0, 1.0}, ChinCase{0.5, 1.0}, ChinCase{0.04, 2.5},
                                           ChinCase{2.0, 4.0}, ChinCase{1.0, 10.0}, ChinCase{300.0, 37.0},
                                           ChinCase{0.01, 400.0}, ChinCase{1.0, 10000.0}),
                         [](const ::testing::TestParamInfo<ChinCase>& info) {
                           std::ostringstream name;
                           name << "Scale" << info.param.scale << "Df" << info.param.df;
                           std::string text = name.str();
                           std::replace(text.begin(), text.end(), '.', '_');
                           return text;
                         });

TEST(Chin, ArgumentsMustBePositiveFinite) {
  EXPECT_TRUE(chin_arguments_valid(1.0, 1.0));
  for (auto [scale, df] :
       {std::pair{0.0, 1.0}, {1.0, 0.0}, {-1.0, 4.0}, {1.0, -4.0}, {INFINITY, 4.0}, {NAN, 4.0}, {1.0, NAN}})
    EXPECT_FALSE(chin_arguments_valid(scale, df)) << scale << " " << df;
}

}  // namespace
}  // namespace velix::testing
