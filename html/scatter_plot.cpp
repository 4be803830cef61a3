#include <algorithm>
#include <cmath>
#include <map>

#include "html/html_text.h"
#include "html/run_plots.h"

namespace velix {
namespace {

constexpr double cell = 6.0;       // side of a density cell, page units
constexpr int density_shades = 6;  // classes density1 (faintest) ... density6

// The background as squares of a grid, each shaded by the log of its count:
// the size stays bounded by the plot's area, not the number of probes.
void density_layer(SvgPlot& plot, const std::vector<Point>& points) {
  const int columns = static_cast<int>(std::ceil((plot.right() - plot.left()) / cell));
  const int rows = static_cast<int>(std::ceil((plot.bottom() - plot.top()) / cell));
  std::vector<int> counts(static_cast<std::size_t>(columns * rows), 0);
  for (const Point& p : points) {
    const double x = std::clamp(plot.px(p.x), plot.left(), plot.right() - 0.01);
    const double y = std::clamp(plot.py(p.y), plot.top(), plot.bottom() - 0.01);
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    ++counts[static_cast<std::size_t>(static_cast<int>((y - plot.top()) / cell) * columns +
                                      static_cast<int>((x - plot.left()) / cell))];
  }
  const int most = *std::max_element(counts.begin(), counts.end());
  if (most == 0) return;
  std::vector<std::string> paths(density_shades);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const int n = counts[static_cast<std::size_t>(r * columns + c)];
      if (n == 0) continue;
      const int shade =
          std::min(density_shades - 1, static_cast<int>(std::log1p(n) / std::log1p(most) * density_shades));
      std::string& d = paths[static_cast<std::size_t>(shade)];
      d += 'M';
      append_coordinate(d, plot.left() + c * cell);
      d += ' ';
      append_coordinate(d, plot.top() + r * cell);
      d += "h6v6h-6z";
    }
  for (int shade = 0; shade < density_shades; ++shade)
    if (!paths[static_cast<std::size_t>(shade)].empty())
      plot.raw("<path class=\"density density" + std::to_string(shade + 1) + "\" d=\"" +
               paths[static_cast<std::size_t>(shade)] + "\"/>");
}

struct Box {
  double x0, y0, x1, y1;
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// Each label beside its point, on the side towards the middle, moved up or
// down by a line at a time until it clears the labels placed before it.
void place_labels(SvgPlot& plot, const std::vector<PointLabel>& labels) {
  constexpr double char_width = 6.0, line = 11.0;
  std::vector<Box> placed;
  for (const PointLabel& l : labels) {
    const double x = std::clamp(plot.px(l.at.x), plot.left(), plot.right());
    const double y = std::clamp(plot.py(l.at.y), plot.top(), plot.bottom());
    const bool left_side = x > (plot.left() + plot.right()) / 2.0;
    const double width = char_width * static_cast<double>(l.text.size());
    double dy = -4.0;
    for (double shift : {0.0, line, -line, 2 * line, -2 * line, 3 * line, -3 * line}) {
      const double base = std::clamp(y - 4.0 + shift, plot.top() + line, plot.bottom());
      const Box box{left_side ? x - 5.0 - width : x + 5.0, base - line + 2.0, left_side ? x - 5.0 : x + 5.0 + width,
                    base + 2.0};
      if (std::none_of(placed.begin(), placed.end(), [&](const Box& b) { return b.overlaps(box); }) ||
          shift == -3 * line) {
        dy = base - y;
        placed.push_back(box);
        break;
      }
    }
    plot.label(l.at, left_side ? -5.0 : 5.0, dy, l.text, left_side ? "point-label end" : "point-label");
  }
}

std::vector<double> coordinates(const ScatterSpec& spec, bool x) {
  std::vector<double> values;
  auto take = [&](const std::vector<Point>& points) {
    for (const Point& p : points) values.push_back(x ? p.x : p.y);
  };
  take(spec.background);
  for (const MarkedLayer& layer : spec.marked) take(layer.points);
  return values;
}

}  // namespace

std::string scatter_plot(const ScatterSpec& spec) {
  Range x = range_of(coordinates(spec, true));
  Range y = range_of(coordinates(spec, false));
  if (spec.zero_line_x) {
    const double reach = std::max(std::fabs(x.low), std::fabs(x.high));
    x = {-reach, reach};
  }
  SvgPlot plot(440, 330, x, y);
  plot.axes(spec.x_label, spec.y_label);
  if (spec.zero_line_x) plot.line({{0.0, y.low}, {0.0, y.high}}, "guide");
  if (spec.background.size() <= max_background_dots)
    plot.dots(spec.background, "background");
  else
    density_layer(plot, spec.background);
  for (const MarkedLayer& layer : spec.marked) plot.dots(layer.points, layer.css_class);
  place_labels(plot, spec.labels);
  return plot.finish(spec.title);
}

}  // namespace velix
