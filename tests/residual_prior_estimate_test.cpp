// The residual variances' prior that velix run estimates before the chain:
// the functions of its moments, and the prior recovered from probes whose
// variances were drawn from a known one.
#include "matrix/residual_prior_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "matrix/polygamma.h"

namespace velix::testing {
namespace {

TEST(Polygamma, MatchesReferenceValuesAndInvertsTrigamma) {
  // Reference values from an arbitrary-precision library.
  EXPECT_NEAR(digamma(0.3), -3.50252422220013, 1e-12);
  EXPECT_NEAR(digamma(25.0), 3.19874251285197, 1e-12);
  EXPECT_NEAR(trigamma(0.3), 12.2453645461077, 1e-11);
  EXPECT_NEAR(trigamma(2.5), 0.490357756100235, 1e-13);
  EXPECT_NEAR(tetragamma(0.3), -75.272536588726, 1e-10);
  EXPECT_NEAR(tetragamma(17.0), -0.00366972887395896, 1e-15);
  for (double y : {0.01, 0.7, 3.0, 250.0, 1e5}) EXPECT_NEAR(trigamma_inverse(trigamma(y)), y, 1e-7 * y) << y;
}

// Two levels on `arrays` arrays, and the probe mean; one residual group, or
// two when `groups` is 2 (the first holding `first_group` arrays).
struct Case {
  ExperimentDesign design;
  ExpressionMatrix matrix;
};

Case simulate(int probes, int arrays, double d0, double s0sq, int groups = 1, int first_group = 0) {
  Case c;
  c.design.discrete.push_back({"mean", {"all"}, std::vector<int>(arrays, 1), {}});
  DiscreteEffect treatment{"treatment", {"a", "b"}, {}, {}};
  for (int a = 0; a < arrays; ++a) treatment.codes.push_back(1 + a % 2);
  c.design.discrete.push_back(treatment);
  c.design.group_names = groups == 1 ? std::vector<std::string>{"all"} : std::vector<std::string>{"g1", "g2"};
  for (int a = 0; a < arrays; ++a) c.design.groups.push_back(groups == 1 || a >= first_group ? groups : 1);
  std::mt19937_64 engine(11);
  std::normal_distribution<double> normal;
  std::chi_squared_distribution<double> chi(d0 > 0 ? d0 : 1.0);
  for (int a = 0; a < arrays; ++a) c.matrix.array_samples.push_back("s" + std::to_string(a));
  for (int p = 0; p < probes; ++p) {
    c.matrix.probe_ids.push_back("p" + std::to_string(p));
    const double variance = d0 > 0 ? d0 * s0sq / chi(engine) : s0sq;  // scaled inverse chi-square
    const double mean = 8.0 + normal(engine), shift = p % 10 == 0 ? 1.5 : 0.0;
    for (int a = 0; a < arrays; ++a)
      c.matrix.values.push_back(mean + (a % 2) * shift + 0.3 * a + std::sqrt(variance) * normal(engine));
  }
  return c;
}

TEST(ResidualPriorEstimate, RecoversTheSharedPriorFromTheProbes) {
  struct Truth {
    int arrays;
    double d0, s0sq;
  };
  for (const Truth t : {Truth{6, 4.0, 0.05}, Truth{12, 2.5, 0.1}, Truth{40, 10.0, 0.02}}) {
    const Case c = simulate(20000, t.arrays, t.d0, t.s0sq);
    // The arrays' drift of 0.3 per array is what array effects take out.
    const std::vector<ResidualPriorEstimate> e = estimate_residual_priors(c.design, c.matrix, true);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].residual_df, t.arrays - 2);
    EXPECT_FALSE(e[0].prior.flat);
    EXPECT_FALSE(e[0].capped);
    EXPECT_NEAR(e[0].prior.df, t.d0, 0.1 * t.d0) << t.arrays;
    EXPECT_NEAR(e[0].prior.scale, t.s0sq, 0.04 * t.s0sq) << t.arrays;
  }
}

TEST(ResidualPriorEstimate, CapsANoSpreadPriorAndLeavesAGroupWithoutDfFlat) {
  // Every probe of the same variance: the spread is the fits' own.
  const Case same = simulate(5000, 8, 0.0, 0.07);
  const std::vector<ResidualPriorEstimate> capped = estimate_residual_priors(same.design, same.matrix, true);
  EXPECT_TRUE(capped[0].capped);
  EXPECT_EQ(capped[0].prior.df, residual_prior_df_cap);
  EXPECT_NEAR(capped[0].prior.scale, 0.07, 0.003);
  // Group g1 holds arrays 1 and 2, one of each level: no residual df. Without
  // array effects the drift over the arrays inflates the variances.
  const Case two = simulate(5000, 10, 4.0, 0.05, 2, 2);
  const std::vector<ResidualPriorEstimate> e = estimate_residual_priors(two.design, two.matrix, false);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_TRUE(e[0].prior.flat);
  EXPECT_EQ(e[0].residual_df, 0);
  EXPECT_EQ(e[1].residual_df, 6);
  EXPECT_GT(e[1].prior.scale, 0.06);
}

}  // namespace
}  // namespace velix::testing
