/*
 * Builds the text of the truth file: commented explanations, a line of column names, then one row
 * per probe. The names from truth_header and the values from append_truth_line are produced by
 * separate loops that must keep the same order: probe, flag, level values, coefficients,
 * variances, treatment differences. A column added to one has to be added at the same place in the
 * other, and in explain_columns.
 */
#include "simulate/truth.h"

#include <sstream>

#include "simulate/number_text.h"

namespace simulate {
namespace {

// The lines that explain the columns, each effect's first.
void explain_columns(const Options& o, const Design& d, std::ostringstream& h) {
  const std::size_t D = o.levels.size();
  h << "# Columns:\n"
    << "#   probe      probe number (line of the data files)\n"
    << "#   de         1 if the probe is differentially expressed in the treatment, else 0\n";
  for (std::size_t e = 0; e < D; ++e) {
    // Three levels of effect 2 are shown as "e2_l1..e2_l3", a single level as "e2_l1" alone.
    h << "#   e" << e + 1 << "_l1";
    if (o.levels[e] > 1) h << "..e" << e + 1 << "_l" << o.levels[e];
    h << "  true level values of discrete effect " << e + 1 << " (" << o.levels[e]
      << (o.levels[e] == 1 ? " level" : " levels") << ")";
    if (static_cast<int>(e) == d.mean_effect) h << "; holds the probe mean";
    if (static_cast<int>(e) == d.treatment) h << "; the treatment";
    if (d.mean_effect < 0 && e == 0) h << "; every level includes the probe mean";
    h << '\n';
  }
  for (long c = 0; c < o.covariates; ++c)
    h << "#   c" << c + 1 << "_coef    true coefficient of covariate " << c + 1 << '\n';
  for (long g = 0; g < o.groups; ++g)
    h << "#   g" << g + 1 << "_var     true residual variance (sd^2) of group " << g + 1 << '\n';
  if (d.treatment >= 0)
    h << "#   t_i_j      true treatment difference, level i minus level j, pairs (1,2),(1,3),...,(2,3),...\n";
}

// The blank goes in front, so a row has none at its end.
void append(std::string& truth, double x) {
  truth += ' ';
  put_fixed(truth, x, 6);
}

}  // namespace

std::string truth_header(const Options& o, const Design& d) {
  const std::size_t D = o.levels.size();
  std::ostringstream h;
  h << "# True values behind the simulated VELIX case in this folder (velix-simulate, seed " << o.seed << ").\n"
    << "# probes " << o.probes << ", arrays " << d.n_arrays << ", discrete effects " << D << ", covariates "
    << o.covariates << ", residual groups " << o.groups << ".\n";
  explain_columns(o, d, h);
  h << "# Every data value also carries an effect of its array, common to all probes and not\n"
    << "# part of the model; the array effects, arrays 1.." << d.n_arrays << ":\n#  ";
  // Goes through append to get the same six fixed decimals as the rows; the stream's default would
  // give six significant digits.
  std::string ae;
  for (const double a : d.array_effect) append(ae, a);
  h << ae << '\n';
  // The one header line without '#', so a reader that skips comments meets the names first.
  h << "probe de";
  for (std::size_t e = 0; e < D; ++e)
    for (long l = 1; l <= o.levels[e]; ++l) h << " e" << e + 1 << "_l" << l;
  for (long c = 0; c < o.covariates; ++c) h << " c" << c + 1 << "_coef";
  for (long g = 0; g < o.groups; ++g) h << " g" << g + 1 << "_var";
  if (d.treatment >= 0) {
    const long L = o.levels[static_cast<std::size_t>(d.treatment)];
    for (long i = 1; i <= L; ++i)
      for (long j = i + 1; j <= L; ++j) h << " t_" << i << '_' << j;
  }
  h << '\n';
  return h.str();
}

void append_truth_line(long p, const Options& o, const Design& d, const ProbeTruth& t, std::string& truth) {
  truth += std::to_string(p);
  truth += t.de ? " 1" : " 0";
  for (const auto& v : t.level)
    for (const double x : v) append(truth, x);
  for (const double c : t.coef) append(truth, c);
  // One value per entry of group_sd, while the header counts o.groups, so the columns line up only
  // when the list has one sd per group. An sd of 0.3 is written as 0.090000.
  for (const double sd : o.group_sd) append(truth, sd * sd);
  if (d.treatment >= 0) {
    const auto& v = t.level[static_cast<std::size_t>(d.treatment)];
    // Same pair order as the header's names. A probe mean held by the treatment cancels: levels 8
    // and 9 give -1.000000 for t_1_2.
    for (std::size_t i = 0; i < v.size(); ++i)
      for (std::size_t j = i + 1; j < v.size(); ++j) append(truth, v[i] - v[j]);
  }
  truth += '\n';
}

}  // namespace simulate
