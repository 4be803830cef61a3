#include "html/contrast_view.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "report/normal_cdf.h"

namespace velix {
namespace {

// A probability to rank by: one that could not be computed ranks last.
double rank_key(const ContrastView& v, std::size_t i) {
  return std::isfinite(v.probability[i]) ? v.probability[i] : 2.0;
}

// Probe indices (0-based) from the smallest probability up; a larger |mean|
// first among equal probabilities, then probe order.
std::vector<std::size_t> by_strength(const ContrastView& v) {
  std::vector<std::size_t> order(v.probability.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  auto key = [&](std::size_t i) { return rank_key(v, i); };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (key(a) != key(b)) return key(a) < key(b);
    auto size = [&](std::size_t i) { return std::isfinite(v.mean[i]) ? std::fabs(v.mean[i]) : -1.0; };
    return size(a) > size(b);
  });
  return order;
}

}  // namespace

ContrastView view_contrast(const RunFolder& run, const ContrastListing& listing, std::size_t n_strongest) {
  const int n = run.settings->n_probes;
  ContrastView v;
  v.mean.resize(static_cast<std::size_t>(n));
  v.probability.resize(static_cast<std::size_t>(n));
  v.mark.assign(static_cast<std::size_t>(n), Mark::none);
  for (int p = 1; p <= n; ++p) {
    v.mean[static_cast<std::size_t>(p - 1)] = run.means.at(p, listing.result_column);
    v.probability[static_cast<std::size_t>(p - 1)] =
        posterior_tail_probability(run.means.at(p, listing.result_column), run.sds.at(p, listing.result_column));
  }
  for (int p : listing.listed) v.mark[static_cast<std::size_t>(p - 1)] = Mark::listed;
  v.n_listed = static_cast<int>(listing.listed.size());

  // The FDR set ranks by probability alone, in probe order among ties.
  std::vector<std::size_t> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return rank_key(v, a) < rank_key(v, b); });
  if (listing.has_fdr)
    for (std::size_t k = 0; k < std::min<std::size_t>(static_cast<std::size_t>(listing.fdr_count), order.size()); ++k) {
      Mark& m = v.mark[order[k]];
      m = m == Mark::listed ? Mark::listed_and_fdr : Mark::fdr_only;
      ++v.n_fdr;
    }

  const auto strongest = by_strength(v);
  for (std::size_t k = 0; k < std::min(n_strongest, strongest.size()); ++k)
    v.strongest.push_back(static_cast<int>(strongest[k]) + 1);
  return v;
}

}  // namespace velix
