/*
 * Draws several chains of values against the iteration, with the running mean of each after
 * burn-in. trace_plot takes the y range from all chains together, then adds the burn-in band, the
 * axes, the thinned traces and last the means, so that the means lie on top.
 */
#include <algorithm>
#include <cmath>

#include "html/run_plots.h"

namespace velix {
namespace {

// At most about 2 x `bins` points: the lowest and the highest draw of each bin
// in their order, so that thinning keeps the trace's envelope.
std::vector<Point> thinned(const std::vector<double>& draws, std::size_t first, std::size_t bins) {
  std::vector<Point> points;
  const std::size_t n = draws.size() - first;
  // Rounding up keeps the number of bins within `bins`: 10000 draws in 700 bins make 15 a bin and
  // 667 bins. `first` must not exceed the number of draws, since n is unsigned.
  const std::size_t per_bin = std::max<std::size_t>(1, (n + bins - 1) / bins);
  for (std::size_t start = first; start < draws.size(); start += per_bin) {
    const std::size_t end = std::min(draws.size(), start + per_bin);
    const auto low = std::min_element(draws.begin() + static_cast<long>(start), draws.begin() + static_cast<long>(end));
    const auto high =
        std::max_element(draws.begin() + static_cast<long>(start), draws.begin() + static_cast<long>(end));
    auto a = low, b = high;
    if (b < a) std::swap(a, b);
    points.push_back({static_cast<double>(a - draws.begin() + 1), *a});
    // A bin whose values are all equal gives one point, as both searches return its first element.
    if (b != a) points.push_back({static_cast<double>(b - draws.begin() + 1), *b});
  }
  return points;
}

std::vector<Point> running_mean(const std::vector<double>& draws, std::size_t first, std::size_t bins) {
  std::vector<Point> points;
  const std::size_t n = draws.size() - first;
  const std::size_t step = std::max<std::size_t>(1, n / bins);
  double sum = 0.0;
  for (std::size_t i = first; i < draws.size(); ++i) {
    sum += draws[i];
    const std::size_t count = i - first + 1;
    // The last draw adds a point whatever the step, so the line ends at the mean over all draws
    // from `first` on.
    if (count % step == 0 || i + 1 == draws.size())
      points.push_back({static_cast<double>(i + 1), sum / static_cast<double>(count)});
  }
  return points;
}

}  // namespace

std::string trace_plot(std::span<const std::vector<double>> chains, int burn_in, const std::string& title) {
  std::vector<double> all;
  std::size_t iterations = 0;
  for (const auto& chain : chains) {
    all.insert(all.end(), chain.begin(), chain.end());
    iterations = std::max(iterations, chain.size());
  }
  SvgPlot plot(560, 230, {0.0, static_cast<double>(std::max<std::size_t>(iterations, 1))}, range_of(all));
  if (burn_in > 0) plot.band(0.0, static_cast<double>(burn_in), "burn-in");
  plot.axes("iteration", "variance");
  const std::size_t first = std::min<std::size_t>(static_cast<std::size_t>(std::max(burn_in, 0)), iterations);
  for (std::size_t k = 0; k < chains.size(); ++k)
    plot.line(thinned(chains[k], 0, 700), "trace chain" + std::to_string(k % 8 + 1));
  // A chain that ends within the burn-in gets no mean, which also keeps n from wrapping below
  // zero.
  for (std::size_t k = 0; k < chains.size(); ++k)
    if (chains[k].size() > first)
      plot.line(running_mean(chains[k], first, 300), "running-mean chain" + std::to_string(k % 8 + 1));
  return plot.finish(title);
}

}  // namespace velix
