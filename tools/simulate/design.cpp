#include "simulate/design.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace simulate {
namespace {

double round3(double x) { return std::round(x * 1000.0) / 1000.0; }

}  // namespace

Design make_design(const Options& o, Rng& rng) {
  Design d;
  const long F = o.files, A = o.arrays_per_file, n = F * A;
  const std::size_t D = o.levels.size();
  d.n_arrays = n;
  for (std::size_t e = D; e-- > 0;)
    if (o.levels[e] >= 2) {
      d.treatment = static_cast<int>(e);
      break;
    }
  for (std::size_t e = 0; e < D; ++e)
    if (o.levels[e] == 1) {
      d.mean_effect = static_cast<int>(e);
      break;
    }

  // Multi-level effects form a mixed-radix count over the arrays of each
  // file, the treatment the fastest digit, then the others from the last
  // backwards. Each file starts one level further on, so that effects too
  // slow to change within a file still vary across files.
  d.code.assign(D, std::vector<int>(static_cast<std::size_t>(n), 1));
  long stride = 1;
  for (std::size_t e = D; e-- > 0;) {
    const long L = o.levels[e];
    if (L < 2) continue;
    for (long f = 0; f < F; ++f)
      for (long j = 0; j < A; ++j)
        d.code[e][static_cast<std::size_t>(f * A + j)] = static_cast<int>((j / stride + f) % L) + 1;
    stride = stride > A ? stride : stride * L;
  }
  for (std::size_t e = 0; e < D; ++e) {
    std::vector<long> count(static_cast<std::size_t>(o.levels[e]) + 1, 0);
    for (const int c : d.code[e]) ++count[static_cast<std::size_t>(c)];
    for (long l = 1; l <= o.levels[e]; ++l)
      if (count[static_cast<std::size_t>(l)] < 2)
        throw UsageError("too few arrays: level " + std::to_string(l) + " of discrete effect " + std::to_string(e + 1) +
                         " would be on fewer than 2 arrays");
  }

  // Residual groups: contiguous blocks as even as possible (by data file
  // when the group count equals the file count).
  d.group.resize(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) d.group[static_cast<std::size_t>(i)] = static_cast<int>(i * o.groups / n) + 1;

  // Covariate values: standard normal to 3 decimals, never exactly 0
  // (0 means "no value"), at least two distinct values each.
  d.cov.assign(static_cast<std::size_t>(o.covariates), {});
  for (auto& x : d.cov) {
    do {
      x.clear();
      for (long i = 0; i < n; ++i) {
        double v = round3(rng.normal());
        if (v == 0.0) v = 0.001;
        x.push_back(v);
      }
    } while (std::all_of(x.begin(), x.end(), [&](double v) { return v == x.front(); }));
  }

  d.array_effect.resize(static_cast<std::size_t>(n));
  for (auto& a : d.array_effect) a = rng.normal(0.0, 0.2);
  return d;
}

}  // namespace simulate
