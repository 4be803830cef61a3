#include "sampler/variates.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sampler/uniform_source.h"
#include "tests/scripted_uniforms.h"

namespace velix::testing {
namespace {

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
  // The coefficients are single-precision values.
  EXPECT_EQ(static_cast<double>(2.515517f), 2.515516996383667);
}

TEST(Xnor, ConsumesOneUniform) {
  ScriptedUniforms source({0.975, 0.3});
  EXPECT_NEAR(XNOR(source), 1.96039, 5e-6);
  EXPECT_EQ(source.used(), 1u);
}

TEST(Chin, UniformsPerCandidateAndTheWindow) {
  // Scale 1, df 1: the window is (1 - 14, 1 + 14). A candidate below zero
  // costs one uniform; a rejected positive one two; the accepted one two.
  const double u_negative = 0.1;        // x = -13 + 28 * 0.1 < 0
  const double u_at_scale = 0.5;        // x = 1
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
  for (int i = 0; i < 2000; ++i) {
    const double x = CHIN(uniforms, 1.0, 10000.0);
    ASSERT_GT(x, 0.86);
    ASSERT_LT(x, 1.14);
    sum += x;
  }
  EXPECT_NEAR(sum / 2000, 1.0, 0.002);  // mean df/(df-2) times the scale, sd 0.014 / sqrt(2000)
}

TEST(Chin, SmallDegreesOfFreedomAreAlwaysPositive) {
  MersenneUniforms uniforms;
  for (int i = 0; i < 1000; ++i) ASSERT_GT(CHIN(uniforms, 0.5, 1.0), 0.0);
}

TEST(Chin, ArgumentsMustBePositiveFinite) {
  EXPECT_TRUE(chin_arguments_valid(1.0, 1.0));
  for (auto [scale, df] : {std::pair{0.0, 1.0}, {1.0, 0.0}, {-1.0, 4.0}, {1.0, -4.0}, {INFINITY, 4.0}, {NAN, 4.0}, {1.0, NAN}})
    EXPECT_FALSE(chin_arguments_valid(scale, df)) << scale << " " << df;
}

}  // namespace
}  // namespace velix::testing
