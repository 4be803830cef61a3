// Distributions over the probes: a histogram, and outlines on a log scale.
#include <algorithm>
#include <cmath>

#include "html/run_plots.h"

namespace velix {

// Needs at least one bin and high above low, since the bin width is their difference divided by
// the number of bins.
std::string histogram_plot(const std::vector<double>& values, double low, double high, int bins,
                           const std::vector<Guide>& guides, const std::string& x_label, const std::string& title) {
  std::vector<double> counts(static_cast<std::size_t>(bins), 0.0);
  const double width = (high - low) / bins;
  for (double v : values) {
    // Written as a negation so that NaN, which fails both comparisons, is skipped too.
    if (!(v >= low && v <= high)) continue;
    // A value equal to high would land one past the end: with 0 to 1 in 20 bins, 1.0 gives index
    // 20, which min brings back to 19.
    counts[static_cast<std::size_t>(std::min(bins - 1, static_cast<int>((v - low) / width)))] += 1.0;
  }
  const double most = *std::max_element(counts.begin(), counts.end());
  // The floor of 1 keeps the vertical axis from collapsing when no value was counted.
  SvgPlot plot(440, 330, {low, high}, {0.0, std::max(most, 1.0) * 1.05});
  plot.axes(x_label, "probes");
  for (int b = 0; b < bins; ++b)
    if (counts[static_cast<std::size_t>(b)] > 0)
      plot.rectangle({low + b * width, 0.0}, {low + (b + 1) * width, counts[static_cast<std::size_t>(b)]}, "bar");
  for (const Guide& g : guides)
    if (g.x >= low && g.x <= high) plot.line({{g.x, 0.0}, {g.x, std::max(most, 1.0) * 1.05}}, g.css_class);
  return plot.finish(title);
}

std::string log_density_plot(const std::vector<std::vector<double>>& sets, const std::string& x_label,
                             const std::string& title) {
  // The logs of all sets are pooled first so that the outlines share one axis and the same bins
  // and can be compared.
  std::vector<double> logs;
  for (const auto& set : sets)
    for (double v : set)
      if (v > 0.0 && std::isfinite(v)) logs.push_back(std::log10(v));
  const Range x = range_of(logs, 0.02);
  constexpr int bins = 60;
  const double width = (x.high - x.low) / bins;
  std::vector<std::vector<Point>> outlines;
  double most = 0.0;
  for (const auto& set : sets) {
    std::vector<double> share(bins, 0.0);
    // Values without a logarithm are left out but still count in set.size(): a set of 50 with 10
    // zeros has shares adding up to 0.8, not 1. The clamp keeps a value at the upper edge in the
    // last bin.
    for (double v : set)
      if (v > 0.0 && std::isfinite(v))
        share[static_cast<std::size_t>(std::clamp(static_cast<int>((std::log10(v) - x.low) / width), 0, bins - 1))] +=
            1.0 / static_cast<double>(set.size());
    // Two points per bin, at its left and right edges, draw a staircase; the first and last points
    // bring it down to the baseline.
    std::vector<Point> outline{{x.low, 0.0}};
    for (int b = 0; b < bins; ++b) {
      outline.push_back({x.low + b * width, share[static_cast<std::size_t>(b)]});
      outline.push_back({x.low + (b + 1) * width, share[static_cast<std::size_t>(b)]});
      most = std::max(most, share[static_cast<std::size_t>(b)]);
    }
    outline.push_back({x.high, 0.0});
    outlines.push_back(std::move(outline));
  }
  SvgPlot plot(720, 260, x, {0.0, std::max(most, 1e-9) * 1.08});
  plot.axes(x_label, "share of probes", true);
  // Styles repeat after eight sets, so the ninth is drawn as series1 again.
  for (std::size_t g = 0; g < outlines.size(); ++g)
    plot.line(outlines[g], "outline series" + std::to_string(g % 8 + 1));
  return plot.finish(title);
}

}  // namespace velix
