/*
 * Chooses which probes differ between treatment levels, draws each probe's true values, and turns
 * them into lines of data. All three steps take numbers from the same Rng, so the order of calls
 * is part of the result: one pick for the whole case, then draw_probe and append_data_lines in
 * turn for each probe. An added, dropped or moved draw changes what follows it for the same seed.
 */
#include "simulate/probes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "simulate/number_text.h"

namespace simulate {
namespace {

// Each level at 0 or at one common +-d, not all alike, so every non-zero
// contrast is exactly +-d.
void draw_treatment_levels(const Options& o, Rng& rng, std::vector<double>& v) {
  const double step = rng.coin() ? o.de_size : -o.de_size;
  bool differ = false;
  // Ends only if v has at least two entries and step is not zero. With two levels, half of the
  // tries succeed on average.
  while (!differ) {
    for (auto& x : v) x = rng.coin() ? step : 0.0;
    differ = std::any_of(v.begin(), v.end(), [&](double x) { return x != v.front(); });
  }
}

}  // namespace

std::vector<char> pick_de_probes(const Options& o, const Design& d, Rng& rng) {
  const long P = o.probes;
  std::vector<char> de(static_cast<std::size_t>(P), 0);
  if (d.treatment < 0) return de;
  const long n_de = std::llround(o.de_fraction * static_cast<double>(P));
  std::vector<long> idx(static_cast<std::size_t>(P));
  for (long p = 0; p < P; ++p) idx[static_cast<std::size_t>(p)] = p;
  // After pass k the first k + 1 entries of idx are distinct picks, since j is drawn from k to P -
  // 1. For 1000 probes and a fraction of 0.1 that takes 100 passes. n_de must not exceed P.
  for (long k = 0; k < n_de; ++k) {
    const auto j = static_cast<std::size_t>(k) + rng.below(static_cast<std::uint64_t>(P - k));
    std::swap(idx[static_cast<std::size_t>(k)], idx[j]);
    de[static_cast<std::size_t>(idx[static_cast<std::size_t>(k)])] = 1;
  }
  return de;
}

// The caller reuses t from probe to probe, so every value in it except de is overwritten.
void draw_probe(const Options& o, const Design& d, Rng& rng, ProbeTruth& t) {
  const std::size_t D = o.levels.size();
  t.level.resize(D);
  t.coef.resize(static_cast<std::size_t>(o.covariates));
  const double mean = rng.normal(8.0, 2.0);
  for (std::size_t e = 0; e < D; ++e) {
    const auto L = static_cast<std::size_t>(o.levels[e]);
    auto& v = t.level[e];
    v.assign(L, 0.0);
    if (static_cast<int>(e) == d.treatment) {
      if (t.de) draw_treatment_levels(o, rng, v);
    } else if (L >= 2) {
      for (auto& x : v) x = rng.normal(0.0, 0.3);
    }
    // Exactly one effect carries the mean, effect 0 if none is designated, so it enters each data
    // value once.
    if (static_cast<int>(e) == d.mean_effect || (d.mean_effect < 0 && e == 0))
      for (auto& x : v) x += mean;
  }
  for (auto& c : t.coef) c = rng.normal(0.0, 0.3);
}

void append_data_lines(const Options& o, const Design& d, const ProbeTruth& t, Rng& rng,
                       std::vector<std::string>& data) {
  const long A = o.arrays_per_file;
  for (long f = 0; f < o.files; ++f) {
    std::string& s = data[static_cast<std::size_t>(f)];
    for (long j = 0; j < A; ++j) {
      // Arrays are numbered through all files: with 6 per file, j = 2 in file 1 is array 8. Level
      // codes and group numbers start at 1, hence the - 1 below.
      const auto a = static_cast<std::size_t>(f * A + j);
      double y = d.array_effect[a];
      for (std::size_t e = 0; e < t.level.size(); ++e) y += t.level[e][static_cast<std::size_t>(d.code[e][a] - 1)];
      for (std::size_t c = 0; c < t.coef.size(); ++c) y += t.coef[c] * d.cov[c][a];
      y += rng.normal(0.0, o.group_sd[static_cast<std::size_t>(d.group[a] - 1)]);
      if (j > 0) s += ' ';
      put_fixed(s, y, 6);
    }
    s += '\n';
  }
}

}  // namespace simulate
